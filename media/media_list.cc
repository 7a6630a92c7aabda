// Frame queues: the generic locked circular list and the video and audio
// queues built on it (one head, count, mutex and condition per queue).
#include "media/media_list.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

// ---------------------------------------------------------------------------
// Generic list

int32_t init_list_head(LIST_NODE_S* pstHead) {
    // The null test comes before the mutex is touched, because the mutex lives inside the head
    // itself and there is nothing to lock without one.
    if (pstHead == nullptr) {
        LOG_ERR("list node is null\n");
        return -1;
    }
    // An empty ring is a head linked to itself. Adding, deleting and walking rely on this, so none
    // of them needs a special case for the empty list or the ends.
    pstHead->pstNext = pstHead;
    pstHead->pstPrev = pstHead;
    snprintf(pstHead->azName, sizeof(pstHead->azName), "head");
    pthread_mutex_init(&pstHead->mutex, nullptr);
    return 0;
}

int32_t deinit_list_head(LIST_NODE_S* pstHead) {
    if (pstHead == nullptr) {
        LOG_ERR("list node is null\n");
        return -1;
    }
    // Only the mutex goes away here. The links and the elements on them stay as they are, so the
    // owner empties the list first and lets no other thread use the head afterwards.
    pthread_mutex_destroy(&pstHead->mutex);
    return 0;
}

// Link pstNew between pstPrev and pstNext (caller holds the head's mutex).
static void ListLink(LIST_NODE_S* pstPrev, LIST_NODE_S* pstNew, LIST_NODE_S* pstNext) {
    // The new node gets both its links before the neighbours are turned to it. In an empty ring
    // pstPrev and pstNext are both the head, and the last two lines then set the head's two links.
    pstNew->pstPrev = pstPrev;
    pstNew->pstNext = pstNext;
    pstPrev->pstNext = pstNew;
    pstNext->pstPrev = pstNew;
}

int32_t LIST_NODE_Add(LIST_NODE_S* pstHead, LIST_NODE_S* pstNode) {
    if (pstHead == nullptr || pstNode == nullptr) {
        LOG_ERR("list node is null\n");
        return -1;
    }
    pthread_mutex_lock(&pstHead->mutex);
    // The place between the head's pstPrev and the head is the tail, so walking from
    // pstHead->pstNext meets the nodes in the order they were added. The node must not be in a
    // list already, as its old links are overwritten.
    ListLink(pstHead->pstPrev, pstNode, pstHead);
    pthread_mutex_unlock(&pstHead->mutex);
    return 0;
}

int32_t LIST_NODE_Del(LIST_NODE_S* pstHead, LIST_NODE_S* pstNode) {
    if (pstHead == nullptr || pstNode == nullptr) {
        LOG_ERR("list node is null\n");
        return -1;
    }
    int32_t s32Ret = -1;
    pthread_mutex_lock(&pstHead->mutex);
    // The search compares addresses and reads nothing from pstNode until it is found in the ring.
    // A pointer to a node that is not linked here therefore ends in -1 without being followed. The
    // cost grows with the length of the list.
    for (LIST_NODE_S* p = pstHead->pstNext; p != pstHead; p = p->pstNext) {
        if (p != pstNode) continue;
        p->pstPrev->pstNext = p->pstNext;
        p->pstNext->pstPrev = p->pstPrev;
        // Linking the removed node to itself leaves it no pointer into the list it came from.
        p->pstNext = p;
        p->pstPrev = p;
        s32Ret = 0;
        break;
    }
    pthread_mutex_unlock(&pstHead->mutex);
    return s32Ret;
}

int32_t LIST_NODE_AddHead(LIST_NODE_S* pstHead, LIST_NODE_S* pstNode) {
    if (pstHead == nullptr || pstNode == nullptr) {
        LOG_ERR("list node is null\n");
        return -1;
    }
    pthread_mutex_lock(&pstHead->mutex);
    ListLink(pstHead, pstNode, pstHead->pstNext);
    pthread_mutex_unlock(&pstHead->mutex);
    return 0;
}

int32_t LIST_NODE_Insert(LIST_NODE_S* pstHead, LIST_NODE_S* pstNode, LIST_NODE_S* pstNew, int32_t s32After) {
    if (pstHead == nullptr || pstNode == nullptr || pstNew == nullptr) {
        LOG_ERR("list node is null\n");
        return -1;
    }
    pthread_mutex_lock(&pstHead->mutex);
    // Unlike the delete, this does not search for pstNode, so the caller must know that it is
    // linked in this list. The head counts as a node too: after it is the front, before it is the
    // tail.
    if (s32After) ListLink(pstNode, pstNew, pstNode->pstNext);
    else ListLink(pstNode->pstPrev, pstNew, pstNode);
    pthread_mutex_unlock(&pstHead->mutex);
    return 0;
}

int32_t LIST_NODE_Dump(LIST_NODE_S* pstHead) {
    if (pstHead == nullptr) {
        LOG_ERR("list node is null\n");
        return -1;
    }
    pthread_mutex_lock(&pstHead->mutex);
    LIST_NODE_S* p = pstHead;
    // The body runs before the test, so the head is printed as well. An empty list gives "[head:
    // n: head, p: head]-> To head".
    do {
        printf("[%s: n: %s, p: %s]-> ", p->azName, p->pstNext->azName, p->pstPrev->azName);
        p = p->pstNext;
    } while (p != pstHead);
    printf("To head\n");
    pthread_mutex_unlock(&pstHead->mutex);
    return 0;
}

// ---------------------------------------------------------------------------
// Queues

namespace {

MEDIA_LIST_NODE_S* NodeOfLink(LIST_NODE_S* pstLink);

// The queue mutex guards the counters, the limit and the lent flags. The list functions also lock
// the head's own mutex inside it, so the order is queue mutex first, head mutex second. Taking
// them the other way round could deadlock.
struct MediaQueue {
    LIST_NODE_S stHead;
    int32_t s32Count;  // linked elements; changed only under mutex
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    const char* pszHeadName;  // for the init/deinit failure text
    uint64_t u64Bytes;        // frame bytes held by linked elements (under mutex)
    uint64_t u64Limit;        // most frame bytes held; 0: no bound
    int32_t bDropOldest;      // full: make room by freeing the oldest elements, else refuse
    uint32_t u32Dropped;      // elements freed to make room since the last take
};

// The queue mutex and condition are initialised statically and outlive init and deinit, which
// handle only the head's mutex and links.
MediaQueue g_stVideo = {{}, 0, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, "stGlbListHead",
                        0, MEDIA_LIST_VIDEO_LIMIT_DEFAULT, 0, 0};
MediaQueue g_stAudio = {{}, 0, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, "stGlbAudioListHead",
                        0, MEDIA_LIST_AUDIO_LIMIT_DEFAULT, 1, 0};

int32_t QueueDelLocked(MediaQueue* q, MEDIA_LIST_NODE_S* pstNode);

// Room for u32Len more bytes (caller holds the queue mutex): frees the oldest
// elements not on loan when the queue drops its oldest; 1 when it fits.
int32_t QueueMakeRoom(MediaQueue* q, uint32_t u32Len) {
    if (q->u64Limit == 0) return 1;
    // A frame larger than the whole limit could not fit even in an empty queue, so it is refused
    // before anything is freed for it.
    if (u32Len > q->u64Limit) return 0;
    LIST_NODE_S* p = q->stHead.pstNext;
    // With a limit of 1048576, 1048000 bytes held and 4096 arriving, the sum is 1052096. Freeing
    // one old 4096-byte element brings it to 1048000, and the loop ends.
    while (q->bDropOldest && q->u64Bytes + u32Len > q->u64Limit && p != &q->stHead) {
        // The successor is read first because the delete below frees the element that holds the
        // link.
        LIST_NODE_S* pNext = p->pstNext;
        MEDIA_LIST_NODE_S* pstOld = NodeOfLink(p);
        // A lent element is passed over, but its bytes still count against the limit.
        if (!pstOld->bLent && QueueDelLocked(q, pstOld) == 0) q->u32Dropped++;
        p = pNext;
    }
    // The sum is tested again because the loop may have reached the head with only lent elements
    // left, and because a queue that does not drop never enters it.
    return q->u64Bytes + u32Len <= q->u64Limit;
}

MEDIA_LIST_NODE_S* NodeOfLink(LIST_NODE_S* pstLink) {
    // Steps back from the embedded link to the start of its element. This holds only for links
    // inside a MEDIA_LIST_NODE_S, so callers rule out the queue's bare head first.
    return reinterpret_cast<MEDIA_LIST_NODE_S*>(reinterpret_cast<char*>(pstLink) -
                                                offsetof(MEDIA_LIST_NODE_S, stList));
}

int32_t QueueInit(MediaQueue* q) {
    // This must run before the first add or get: the static head starts with null links, and the
    // other operations expect a closed ring.
    if (init_list_head(&q->stHead) != 0) {
        LOG_ERR("init_list_head %s failed\n", q->pszHeadName);
        return -1;
    }
    return 0;
}

int32_t QueueDeInit(MediaQueue* q) {
    if (deinit_list_head(&q->stHead) != 0) {
        LOG_ERR("init_list_head %s failed\n", q->pszHeadName);
        return -1;
    }
    return 0;
}

int32_t QueueAdd(MediaQueue* q, const MEDIA_FRAME_S* pstFrame) {
    if (pstFrame == nullptr || (pstFrame->pu8Data == nullptr && pstFrame->u32DateLen != 0)) {
        LOG_ERR("frame is null\n");
        return -1;
    }
    pthread_mutex_lock(&q->mutex);
    // Room is made before the allocations, so elements dropped here stay dropped even if an
    // allocation then fails.
    if (!QueueMakeRoom(q, pstFrame->u32DateLen)) {
        pthread_mutex_unlock(&q->mutex);
        return MEDIA_LIST_FULL;
    }
    // Zeroed memory makes the element start out not lent.
    MEDIA_LIST_NODE_S* pstNode = static_cast<MEDIA_LIST_NODE_S*>(calloc(1, sizeof(MEDIA_LIST_NODE_S)));
    if (pstNode == nullptr) {
        LOG_ERR("malloc failed, %s\n", strerror(errno));
        pthread_mutex_unlock(&q->mutex);
        return -1;
    }
    // A zero-length frame still gets a buffer of its own.
    uint8_t* pu8Copy = static_cast<uint8_t*>(malloc(pstFrame->u32DateLen ? pstFrame->u32DateLen : 1));
    if (pu8Copy == nullptr) {
        LOG_ERR("malloc failed, %s\n", strerror(errno));
        free(pstNode);
        pthread_mutex_unlock(&q->mutex);
        return -1;
    }
    if (pstFrame->u32DateLen) memcpy(pu8Copy, pstFrame->pu8Data, pstFrame->u32DateLen);
    pstNode->stFrame = *pstFrame;
    // The structure copy above brought the producer's pointer along. It is replaced with the
    // element's own copy, which the delete later frees.
    pstNode->stFrame.pu8Data = pu8Copy;
    if (LIST_NODE_Add(&q->stHead, &pstNode->stList) != 0) {
        LOG_ERR("LIST_NODE_Add failed\n");
        free(pu8Copy);
        free(pstNode);
        pthread_mutex_unlock(&q->mutex);
        return -1;
    }
    q->s32Count++;
    q->u64Bytes += pstFrame->u32DateLen;
    pthread_cond_signal(&q->cond);
    pthread_mutex_unlock(&q->mutex);
    return 0;
}

MEDIA_LIST_NODE_S* QueueGet(MediaQueue* q) {
    MEDIA_LIST_NODE_S* pstNode = nullptr;
    pthread_mutex_lock(&q->mutex);
    // This is a single wait, not a loop, so that a wake-up without a frame brings the consumer
    // back with null. A spurious wake-up does the same, so null means "nothing now", not an error.
    if (q->stHead.pstNext == &q->stHead) pthread_cond_wait(&q->cond, &q->mutex);
    if (q->stHead.pstNext != &q->stHead) {
        pstNode = NodeOfLink(q->stHead.pstNext);
        // The element stays at the front, so another get before its delete returns the same one.
        // The flag keeps it from being freed by a full queue or by the delete of all elements.
        pstNode->bLent = 1;
    }
    pthread_mutex_unlock(&q->mutex);
    return pstNode;
}

// Unlink and free one element (caller holds the queue mutex).
int32_t QueueDelLocked(MediaQueue* q, MEDIA_LIST_NODE_S* pstNode) {
    if (LIST_NODE_Del(&q->stHead, &pstNode->stList) != 0) {
        // Not queued here: freeing it could free it twice.
        LOG_ERR("LIST_NODE_Del failed\n");
        return -1;
    }
    // The length is taken from the element while it still exists, and it matches what the add
    // counted.
    q->u64Bytes -= pstNode->stFrame.u32DateLen;
    free(pstNode->stFrame.pu8Data);
    free(pstNode);
    q->s32Count--;
    return 0;
}

int32_t QueueDelOne(MediaQueue* q, MEDIA_LIST_NODE_S* pstNode) {
    if (pstNode == nullptr) {
        LOG_ERR("list node is null\n");
        return -1;
    }
    pthread_mutex_lock(&q->mutex);
    int32_t s32Ret = QueueDelLocked(q, pstNode);
    pthread_mutex_unlock(&q->mutex);
    return s32Ret;
}

int32_t QueueDelAll(MediaQueue* q) {
    pthread_mutex_lock(&q->mutex);
    // Lent elements that survive this stay in the count and the byte total until the borrower
    // deletes them.
    LIST_NODE_S* p = q->stHead.pstNext;
    while (p != &q->stHead) {
        LIST_NODE_S* pNext = p->pstNext;
        MEDIA_LIST_NODE_S* pstNode = NodeOfLink(p);
        // An element on loan is the borrower's to delete.
        if (!pstNode->bLent) QueueDelLocked(q, pstNode);
        p = pNext;
    }
    pthread_mutex_unlock(&q->mutex);
    return 0;
}

uint64_t QueueBytes(MediaQueue* q) {
    pthread_mutex_lock(&q->mutex);
    uint64_t n = q->u64Bytes;
    pthread_mutex_unlock(&q->mutex);
    return n;
}

void QueueSetLimit(MediaQueue* q, uint64_t u64Limit) {
    pthread_mutex_lock(&q->mutex);
    // Nothing is freed here; a lower limit takes effect at the next add.
    q->u64Limit = u64Limit;
    pthread_mutex_unlock(&q->mutex);
}

uint32_t QueueTakeDropped(MediaQueue* q) {
    pthread_mutex_lock(&q->mutex);
    uint32_t n = q->u32Dropped;
    // Reading and clearing under one lock means that a drop counted by another thread is never
    // lost between the two.
    q->u32Dropped = 0;
    pthread_mutex_unlock(&q->mutex);
    return n;
}

void QueueWake(MediaQueue* q) {
    pthread_mutex_lock(&q->mutex);
    // The wake-up is not remembered: a get that starts waiting afterwards still blocks.
    pthread_cond_broadcast(&q->cond);
    pthread_mutex_unlock(&q->mutex);
}

int32_t QueueCount(MediaQueue* q) {
    pthread_mutex_lock(&q->mutex);
    int32_t n = q->s32Count;
    pthread_mutex_unlock(&q->mutex);
    return n;
}

}  // namespace

int32_t MEDIA_LIST_Init(void) { return QueueInit(&g_stVideo); }
int32_t MEDIA_LIST_DeInit(void) { return QueueDeInit(&g_stVideo); }
int32_t MEDIA_LIST_Add(const MEDIA_FRAME_S* pstFrame) { return QueueAdd(&g_stVideo, pstFrame); }
MEDIA_LIST_NODE_S* MEDIA_LIST_GetOneFram(void) { return QueueGet(&g_stVideo); }
int32_t MEDIA_LIST_DelOneFram(MEDIA_LIST_NODE_S* pstNode) { return QueueDelOne(&g_stVideo, pstNode); }
int32_t MEDIA_LIST_DelAll(void) { return QueueDelAll(&g_stVideo); }
int32_t MEDIA_LIST_GetCount(void) { return QueueCount(&g_stVideo); }
uint64_t MEDIA_LIST_GetBytes(void) { return QueueBytes(&g_stVideo); }
void MEDIA_LIST_SetLimit(uint64_t u64Bytes) { QueueSetLimit(&g_stVideo, u64Bytes); }
void MEDIA_LIST_Wake(void) { QueueWake(&g_stVideo); }

int32_t MEDIA_LIST_AudioInit(void) { return QueueInit(&g_stAudio); }
int32_t MEDIA_LIST_AudioDeInit(void) { return QueueDeInit(&g_stAudio); }
int32_t MEDIA_LIST_AudioAdd(const MEDIA_FRAME_S* pstFrame) { return QueueAdd(&g_stAudio, pstFrame); }
MEDIA_LIST_NODE_S* MEDIA_LIST_AudioGetOneFram(void) { return QueueGet(&g_stAudio); }
int32_t MEDIA_LIST_AudioDelOneFram(MEDIA_LIST_NODE_S* pstNode) { return QueueDelOne(&g_stAudio, pstNode); }
int32_t MEDIA_LIST_AudioDelAll(void) { return QueueDelAll(&g_stAudio); }
int32_t MEDIA_LIST_AudioGetCount(void) { return QueueCount(&g_stAudio); }
uint64_t MEDIA_LIST_AudioGetBytes(void) { return QueueBytes(&g_stAudio); }
void MEDIA_LIST_AudioSetLimit(uint64_t u64Bytes) { QueueSetLimit(&g_stAudio, u64Bytes); }
void MEDIA_LIST_AudioWake(void) { QueueWake(&g_stAudio); }
// Only the audio queue has this call, as it is the one set to drop its oldest elements.
uint32_t MEDIA_LIST_AudioTakeDropped(void) { return QueueTakeDropped(&g_stAudio); }
