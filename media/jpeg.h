// Decoding of the still picture: a 1920 x 1080 JPEG file into one planar
// YUV 4:2:0 buffer (3,110,400 bytes: Y, then U, then V). Each chroma sample
// stands for a 2 x 2 block: U takes the Cb of the block's upper-left pixel,
// V the Cr of its lower-left pixel.
#ifndef RX_MEDIA_JPEG_H
#define RX_MEDIA_JPEG_H

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

constexpr uint32_t JPEG_STILL_WIDTH = 1920;
constexpr uint32_t JPEG_STILL_HEIGHT = 1080;
constexpr uint32_t JPEG_STILL_Y_SIZE = JPEG_STILL_WIDTH * JPEG_STILL_HEIGHT;  // 2,073,600
constexpr uint32_t JPEG_STILL_C_SIZE = JPEG_STILL_Y_SIZE / 4;                 // 518,400
constexpr uint32_t JPEG_STILL_I420_SIZE = JPEG_STILL_Y_SIZE * 3 / 2;          // 3,110,400

// libjpeg's standard error manager and the point to jump back to.
typedef struct JPEG_ERROR_MGR_S {
    struct jpeg_error_mgr pub;
    jmp_buf setjmp_buffer;
} JPEG_ERROR_MGR_S;

// Decode the file into pu8Yuv (JPEG_STILL_I420_SIZE bytes). 0, or -1 when the
// file cannot be opened or libjpeg reports an error or a damaged stream; the
// file is closed either way.
int32_t read_JPEG_file_to_yuv420(const char* pszFileName, uint8_t* pu8Yuv);
// Error exit: print libjpeg's message, jump back to the saved point.
void JPEG_error_exit(j_common_ptr cinfo);
// Convert one decoded YCbCr row (3 bytes per pixel) into the areas; a first
// row (*ps32First == 0) resets the counts. Nothing is written past the areas.
void JPEG_ScanlineToI420(uint8_t* pu8Scanline, int32_t s32Len, int32_t* ps32First, uint8_t* pu8Yuv);
// Width and height of a JPEG held in memory (header only). 0 / -1.
int32_t read_JPEG_header_from_mem(const uint8_t* pu8Buf, uint32_t u32Size, int32_t* ps32Width, int32_t* ps32Height);

#endif  // RX_MEDIA_JPEG_H
