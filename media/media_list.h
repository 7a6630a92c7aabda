// Frame queues between the stream callbacks and the media send threads.
//
// Two first-in first-out queues (video and audio), each a circular, doubly
// linked list of frame elements behind a queue mutex and a condition
// variable, each bounded by the frame bytes it holds: a full video queue
// refuses the frame (the producer decides what to drop), a full audio queue
// frees its oldest elements to make room. Producers copy each frame into an element of its own; the one
// consumer of a queue borrows the oldest element (Get), hands its bytes on and
// then gives it back to the same queue's delete operation, which frees it.
//
// An element on loan stays where it is when the queue is emptied whole: only
// the borrower's delete frees it, so a consumer blocked in the decoder while a
// rebuild empties the queue never touches freed memory.
#ifndef RX_MEDIA_MEDIA_LIST_H
#define RX_MEDIA_MEDIA_LIST_H

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// The named link of a list; heads and elements alike.
typedef struct LIST_NODE_S {
    char azName[64];                // "head" for a list head, "" for an element
    pthread_mutex_t mutex;          // initialised for list heads only
    struct LIST_NODE_S* pstNext;
    struct LIST_NODE_S* pstPrev;
} LIST_NODE_S;

// One frame as the producers hand it over. data belongs to the producer.
typedef struct MEDIA_FRAME_S {
    int32_t s32DateType;  // 1 video, 2 audio
    uint32_t u32DateLen;  // bytes at pu8Data
    uint8_t* pu8Data;
    uint64_t u64Pts;      // presentation time stamp, ms
    uint32_t u32Extra;    // passed through unchanged
} MEDIA_FRAME_S;

// One queue element: the frame (its data points to the element's own copy),
// its link, and whether the consumer holds it on loan.
typedef struct MEDIA_LIST_NODE_S {
    MEDIA_FRAME_S stFrame;
    LIST_NODE_S stList;
    int32_t bLent;  // set by Get, read under the queue mutex
} MEDIA_LIST_NODE_S;

// Generic list: 0 on success, -1 (with "list node is null") for a NULL node.
int32_t init_list_head(LIST_NODE_S* pstHead);
int32_t deinit_list_head(LIST_NODE_S* pstHead);
// Append at the tail, under the head's mutex.
int32_t LIST_NODE_Add(LIST_NODE_S* pstHead, LIST_NODE_S* pstNode);
// Unlink the node if it is in the list; -1 when it is not.
int32_t LIST_NODE_Del(LIST_NODE_S* pstHead, LIST_NODE_S* pstNode);
// Insert right after the head.
int32_t LIST_NODE_AddHead(LIST_NODE_S* pstHead, LIST_NODE_S* pstNode);
// Insert pstNew after (s32After != 0) or before (0) pstNode.
int32_t LIST_NODE_Insert(LIST_NODE_S* pstHead, LIST_NODE_S* pstNode, LIST_NODE_S* pstNew, int32_t s32After);
// Print every node with its neighbours' names, then "To head".
int32_t LIST_NODE_Dump(LIST_NODE_S* pstHead);

// Default bounds of the queues, frame bytes.
constexpr uint64_t MEDIA_LIST_VIDEO_LIMIT_DEFAULT = 32u << 20;
constexpr uint64_t MEDIA_LIST_AUDIO_LIMIT_DEFAULT = 1u << 20;
// Add's result when the frame does not fit the queue's bound.
constexpr int32_t MEDIA_LIST_FULL = -2;

// Video queue.
int32_t MEDIA_LIST_Init(void);
int32_t MEDIA_LIST_DeInit(void);
// Copy the frame (and its bytes) to the tail; wakes one waiting consumer.
// 0, -1, or MEDIA_LIST_FULL (nothing queued).
int32_t MEDIA_LIST_Add(const MEDIA_FRAME_S* pstFrame);
// The oldest element, left in the queue and marked lent; waits once when the
// queue is empty and returns NULL when a wake-up still finds it empty.
MEDIA_LIST_NODE_S* MEDIA_LIST_GetOneFram(void);
// Unlink and free an element of this queue. 0, or -1 when it is not queued.
int32_t MEDIA_LIST_DelOneFram(MEDIA_LIST_NODE_S* pstNode);
// Free every element not on loan. 0.
int32_t MEDIA_LIST_DelAll(void);
int32_t MEDIA_LIST_GetCount(void);
// Frame bytes held, and the bound (0: none).
uint64_t MEDIA_LIST_GetBytes(void);
void MEDIA_LIST_SetLimit(uint64_t u64Bytes);
// Wake every consumer waiting in GetOneFram (it then returns NULL).
void MEDIA_LIST_Wake(void);

// Audio queue, the same operations on its own state.
int32_t MEDIA_LIST_AudioInit(void);
int32_t MEDIA_LIST_AudioDeInit(void);
int32_t MEDIA_LIST_AudioAdd(const MEDIA_FRAME_S* pstFrame);
MEDIA_LIST_NODE_S* MEDIA_LIST_AudioGetOneFram(void);
int32_t MEDIA_LIST_AudioDelOneFram(MEDIA_LIST_NODE_S* pstNode);
int32_t MEDIA_LIST_AudioDelAll(void);
int32_t MEDIA_LIST_AudioGetCount(void);
uint64_t MEDIA_LIST_AudioGetBytes(void);
void MEDIA_LIST_AudioSetLimit(uint64_t u64Bytes);
void MEDIA_LIST_AudioWake(void);
// Elements freed to make room since the last call.
uint32_t MEDIA_LIST_AudioTakeDropped(void);

#endif  // RX_MEDIA_MEDIA_LIST_H
