// The standard-timing lookup shared by the four drivers' timing readers,
// with its per-port timing records (record number = port index + 2 x device
// index, below VIDEO_TIMING_RECORDS).
#ifndef RX_HDMI_DRIVERS_RPT_TIMING_H
#define RX_HDMI_DRIVERS_RPT_TIMING_H

#include <cstdint>

constexpr uint32_t VIDEO_TIMING_RECORDS = 8;

typedef struct VIDEO_TIMING_RECORD_S {
    uint16_t u16Width;    // measured, or the true width of the matching row
    uint16_t u16Height;
    uint8_t u8FrameRate;  // normalised
    uint8_t u8Interlace;
    uint8_t u8Spare0;
    uint8_t u8Depth;      // 0 24, 1 30, 2 36 bits per pixel
    uint8_t au8Spare[3];
    uint8_t u8NotFound;   // 1: no row matched
} VIDEO_TIMING_RECORD_S;

// Look the measured timing up: first by width, height and TMDS clock, then
// by width and height alone (width and height within 2, clock within 5).
// Returns the matching row or -1 (also for a record number out of range,
// which is then left alone).
int32_t VideoTimingLookup(uint32_t u32Record, uint16_t u16Tmds, uint16_t u16Width, uint16_t u16Height,
                          uint8_t u8Interlace, uint16_t u16FrameRate);
// The same on the second bank of records, without the depth index.
int32_t VideoTimingLookupB(uint32_t u32Record, uint16_t u16Tmds, uint16_t u16Width, uint16_t u16Height,
                           uint8_t u8Interlace, uint16_t u16FrameRate);
// Record of the first bank, or null.
const VIDEO_TIMING_RECORD_S* VideoTimingRecord(uint32_t u32Record);

#endif  // RX_HDMI_DRIVERS_RPT_TIMING_H
