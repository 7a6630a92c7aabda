// Dispatch layer: all operations exist for all four chips; an unknown chip
// type answers -4 and touches nothing.
#include <set>

#include "tests/hdmi_drv/drv_fixture.h"

namespace {

// Calls operations through the dispatch layer with arguments made up from their parameter types,
// so one macro line can call an operation whatever its signature. A test builds its device and
// ports first, because Arg hands out the members as they stand at the time of the call.
class Dispatch : public DrvTest {
  protected:
    AvDevice* m_dev = nullptr;
    AvPort* m_in = nullptr;
    AvPort* m_out = nullptr;
    uint8_t m_buf[512] = {0};

    // Declared without a body: a parameter type that has no specialization below fails to link
    // instead of receiving an arbitrary value.
    template <class T>
    T Arg();

    template <class... T>
    int32_t CallWithDefaults(int32_t (*f)(T...)) { return f(Arg<T>()...); }
};

template <> AvDevice* Dispatch::Arg<AvDevice*>() { return m_dev; }
template <> AvPort* Dispatch::Arg<AvPort*>() { return m_out; }
template <> uint8_t Dispatch::Arg<uint8_t>() { return 0; }
template <> uint32_t Dispatch::Arg<uint32_t>() { return 0; }
template <> uint16_t Dispatch::Arg<uint16_t>() { return 256; }
template <> uint8_t* Dispatch::Arg<uint8_t*>() { return m_buf; }
template <> AvVideoIntpt* Dispatch::Arg<AvVideoIntpt*>() { return nullptr; }
template <> AvAudioIntpt* Dispatch::Arg<AvAudioIntpt*>() { return nullptr; }

TEST_F(Dispatch, EveryOperationOfAnUnknownChipAnswersMinusFourWithAnEmptyTrace) {
    m_dev = MakeDevice(4);
    m_in = AddPort(m_dev, 0, 0);
    m_out = AddPort(m_dev, 5, 4);
    std::vector<std::string> wrong;
    int ops = 0;
#define AV_UAPI_OP(stem, params, args, sel) \
    ++ops;                                  \
    if (CallWithDefaults(AvUapi##stem) != -4) wrong.push_back(#stem);
#include "hdmi/drivers/av_uapi_ops.h"
#undef AV_UAPI_OP
    // The message is evaluated only when the check fails, so front() is not reached on an empty
    // vector.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_TRUE(HCHIP_Trace().empty());
    EXPECT_EQ(85, ops);
}

TEST_F(Dispatch, FourChipsTimesEightyFiveOperationsAreDistinctFunctions) {
    // A set keeps one entry per address, so 4 chips times 85 operations give 340 only if no two
    // names share a function.
    std::set<void*> fns;
#define AV_UAPI_OP(stem, params, args, sel)             \
    fns.insert(reinterpret_cast<void*>(&Rpt2k1##stem)); \
    fns.insert(reinterpret_cast<void*>(&Rpt2k2##stem)); \
    fns.insert(reinterpret_cast<void*>(&Rpt2k6##stem)); \
    fns.insert(reinterpret_cast<void*>(&Rpt2k8##stem));
#include "hdmi/drivers/av_uapi_ops.h"
#undef AV_UAPI_OP
    EXPECT_EQ(340u, fns.size());
}

// The chip type of the port's device picks the driver: the same Tx core
// enable lands on register 00:02 of that chip's own device.
TEST_F(Dispatch, ChipTypeSelectsTheDriverAndTheDevice) {
    struct Case {
        uint32_t chip;
        uint16_t port;
        int32_t result;
        bool writes;
    } cases[] = {
        {0, 4, 0, true}, {0, 6, -1, false}, {1, 5, 0, true}, {1, 6, -1, false},
        {2, 7, 0, true}, {2, 8, 0, false},  {3, 5, 0, true}, {3, 6, 0, false},
    };
    for (const Case& k : cases) {
        HCHIP_Reset();
        AvDevice* d = MakeDevice(k.chip, 1);
        AvPort* out = AddPort(d, 5, k.port);
        // The upper four bits start set so that the cleared enable bit shows: port 4 leaves 0xE0,
        // port 5 0xD0 and port 7 0x70. Rows without a write must leave 0xF0, whether the call
        // answers -1 or 0.
        HCHIP_Poke(1, 0x0002, 0xF0);
        EXPECT_EQ(k.result, AvUapiTxEnableCore(out)) << k.chip << " port " << k.port;
        uint8_t want = k.writes ? static_cast<uint8_t>(0xF0 & ~(1u << k.port)) : 0xF0;
        EXPECT_EQ(want, HCHIP_Peek(1, 0x0002)) << k.chip << " port " << k.port;
        EXPECT_EQ(0, HCHIP_Peek(0, 0x0002));
        for (const auto& a : HCHIP_Trace()) EXPECT_EQ(1, a.u8Dev);
    }
}

}  // namespace
