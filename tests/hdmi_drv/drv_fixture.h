// Shared set-up of the driver tests: devices and ports as the repeater core
// makes them, over the host chip model with the drivers' acknowledge
// latches, and the captured log lines.
#ifndef RX_TESTS_HDMI_DRV_DRV_FIXTURE_H
#define RX_TESTS_HDMI_DRV_DRV_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hdmi/av_reg.h"
#include "hdmi/drivers/av_uapi.h"
#include "hdmi/drivers/rpt_chip.h"
#include "platform/host/chip_model.h"

AvDevice* DrvTestDevice(int s32Index);

// The content records a port of the core carries.
struct DrvTestPort {
    AvPort port{};
    AvRxContent rx{};
    AvRxHdcpContent rxhdcp{};
    AvTxContent tx{};
    AvTxHdcpContent txhdcp{};
    AvVideoContent video{};
    AvAudioContent audio{};
    AvCecContent cec{};
    AvScalerContent scaler{};
    AvColorContent color{};
};

class DrvTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A device of the chip type at the index (its word index << 24 | 0x1B000).
    AvDevice* MakeDevice(uint32_t u32Chip, uint8_t u8Index = 0);
    // A port of type 0 (HDMI in), 5 (HDMI out), 8 (scaler), 9 (colour
    // converter) or an audio port (4), core index 0xFF.
    AvPort* AddPort(AvDevice* d, uint32_t u32Type, uint16_t u16Index);
    // Video and audio link from an input to an output.
    static void Link(AvPort* src, AvPort* dst);
    // Log lines that contain the text.
    size_t LogCount(const std::string& text);
    void ClearLog() {
        AvPrintTake();
        m_log.clear();
    }

    std::vector<std::string> m_log;
};

// Register (page << 8 | register) of a trace entry.
inline uint16_t TraceReg(const HCHIP_ACCESS_S& a) { return static_cast<uint16_t>(a.u8Page << 8 | a.u8Reg); }

// The trace's writes, as (page << 8 | register, value).
std::vector<std::pair<uint16_t, uint8_t>> TraceWrites();

#endif  // RX_TESTS_HDMI_DRV_DRV_FIXTURE_H
