// Still picture decoding with libjpeg into the fixed 1920 x 1080 I420 layout.
#include "media/jpeg.h"

#include <cstring>

#include "media/media_asset.h"

namespace {

// Converter state of the decode in progress.
struct ConvState {
    // The counts are the next write position in each area. u32YCount also tells which row and
    // column the next pixel belongs to.
    uint32_t u32YCount;
    uint32_t u32UCount;
    uint32_t u32VCount;
    uint8_t* pu8Y;
    uint8_t* pu8U;
    uint8_t* pu8V;
};
// Carries the write positions from one row to the next. There is one instance for all callers, so
// rows of two pictures must not be interleaved.
ConvState g_stConv;

// A warning means the stream is damaged (premature end, bad Huffman code,
// extraneous bytes): the picture would be partly invented, so fail it.
void JPEG_emit_message(j_common_ptr cinfo, int msg_level) {
    // libjpeg passes -1 for a warning and 0 or more for trace messages. read_JPEG_header_from_mem
    // does not install this handler, so a warning does not fail a header read.
    if (msg_level < 0) {
        JPEG_error_exit(cinfo);
        return;
    }
    if (cinfo->err->trace_level >= msg_level) cinfo->err->output_message(cinfo);
}

}  // namespace

void JPEG_error_exit(j_common_ptr cinfo) {
    // The cast works because pub is the first member of JPEG_ERROR_MGR_S; it has to stay first.
    JPEG_ERROR_MGR_S* pstErr = reinterpret_cast<JPEG_ERROR_MGR_S*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    // libjpeg requires that an error exit does not return. The jump makes setjmp return 1 in the
    // decoding function, which must still be running, and its cleanup branch takes over.
    longjmp(pstErr->setjmp_buffer, 1);
}

void JPEG_ScanlineToI420(uint8_t* pu8Scanline, int32_t s32Len, int32_t* ps32First, uint8_t* pu8Yuv) {
    if (pu8Scanline == nullptr || ps32First == nullptr || pu8Yuv == nullptr || s32Len < 0) return;
    ConvState& c = g_stConv;
    if (*ps32First == 0) {
        *ps32First = 1;
        c.pu8Y = pu8Yuv;
        // U starts at byte 2,073,600 and V at byte 2,592,000.
        c.pu8U = pu8Yuv + JPEG_STILL_Y_SIZE;
        c.pu8V = pu8Yuv + JPEG_STILL_Y_SIZE + JPEG_STILL_C_SIZE;
        c.u32YCount = c.u32UCount = c.u32VCount = 0;
    }
    // Once the Y area is full, further rows are reported and dropped.
    if (c.u32YCount > JPEG_STILL_Y_SIZE - 1) {
        printf("beyond memory range\n");
        return;
    }
    // Whole pixels, rounded down to a multiple of 8: 5760 bytes give 1920 pixels, 100 bytes give
    // 33 and then 32.
    uint32_t u32Pixels = ((uint32_t)s32Len / 3) & ~7u;
    for (uint32_t i = 0; i < u32Pixels && c.u32YCount < JPEG_STILL_Y_SIZE; ++i) {
        const uint8_t* px = pu8Scanline + 3 * i;
        uint32_t k = c.u32YCount;
        c.pu8Y[k] = px[0];
        // The line width is even, so an even k is an even column. k = 0 stores the first U, k =
        // 1920 (row 1) the first V, and k = 1921 stores luma only. Rows are told apart by the
        // fixed width of 1920, so the input has to be that wide.
        if ((k & 1) == 0) {
            if (((k / JPEG_STILL_WIDTH) & 1) == 0) {
                if (c.u32UCount < JPEG_STILL_C_SIZE) c.pu8U[c.u32UCount++] = px[1];
            } else {
                if (c.u32VCount < JPEG_STILL_C_SIZE) c.pu8V[c.u32VCount++] = px[2];
            }
        }
        c.u32YCount++;
    }
}

int32_t read_JPEG_file_to_yuv420(const char* pszFileName, uint8_t* pu8Yuv) {
    if (pszFileName == nullptr || pu8Yuv == nullptr) return -1;
    // volatile keeps the pointer readable in the cleanup branch after the longjmp.
    FILE* volatile pFile = MEDIA_OpenAsset(pszFileName, "rb");
    if (pFile == nullptr) {
        fprintf(stderr, "can't open %s\n", pszFileName);
        return -1;
    }
    struct jpeg_decompress_struct cinfo;
    JPEG_ERROR_MGR_S stErr;
    cinfo.err = jpeg_std_error(&stErr.pub);
    stErr.pub.error_exit = JPEG_error_exit;
    stErr.pub.emit_message = JPEG_emit_message;
    // Set before the first libjpeg call that can fail, since the error exit jumps here.
    if (setjmp(stErr.setjmp_buffer)) {
        jpeg_destroy_decompress(&cinfo);
        fclose(pFile);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, pFile);
    jpeg_read_header(&cinfo, TRUE);
    // Has to stand between reading the header, which sets the default output format, and starting
    // the decoder. It gives the three bytes per pixel that JPEG_ScanlineToI420 expects.
    cinfo.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&cinfo);
    int32_t s32RowStride = (int32_t)(cinfo.output_width * (JDIMENSION)cinfo.output_components);
    // The row buffer belongs to libjpeg's image pool and is released with the decoder, on the
    // error path too, so nothing frees it here.
    JSAMPARRAY buffer =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, (JDIMENSION)s32RowStride, 1);
    printf("width %d height %d components %d stride %d\n", (int)cinfo.output_width, (int)cinfo.output_height,
           cinfo.output_components, s32RowStride);
    int32_t s32First = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        // Each call advances output_scanline, which ends the loop.
        jpeg_read_scanlines(&cinfo, buffer, 1);
        JPEG_ScanlineToI420(buffer[0], s32RowStride, &s32First, pu8Yuv);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(pFile);
    return 0;
}

int32_t read_JPEG_header_from_mem(const uint8_t* pu8Buf, uint32_t u32Size, int32_t* ps32Width, int32_t* ps32Height) {
    if (pu8Buf == nullptr || u32Size == 0) return -1;
    struct jpeg_decompress_struct cinfo;
    JPEG_ERROR_MGR_S stErr;
    cinfo.err = jpeg_std_error(&stErr.pub);
    stErr.pub.error_exit = JPEG_error_exit;
    if (setjmp(stErr.setjmp_buffer)) {
        jpeg_destroy_decompress(&cinfo);
        return -1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, pu8Buf, u32Size);
    jpeg_read_header(&cinfo, TRUE);
    printf("image_width=%d,image_height=%d,jpeg_color_space=%d,num_components=%d\n", (int)cinfo.image_width,
           (int)cinfo.image_height, (int)cinfo.jpeg_color_space, cinfo.num_components);
    // Either output may be null, and neither is written unless the header was read.
    if (ps32Width != nullptr) *ps32Width = (int32_t)cinfo.image_width;
    if (ps32Height != nullptr) *ps32Height = (int32_t)cinfo.image_height;
    jpeg_destroy_decompress(&cinfo);
    return 0;
}
