/* What the window and the record's writer process share: the descriptors
   the writer is started with, the framing of the rows on the pipe and the
   page of state the writer keeps up to date. C and C++ alike. */
#ifndef KELMORA_RECORD_CHANNEL_H
#define KELMORA_RECORD_CHANNEL_H

#include <stdint.h>

/* The descriptors the writer finds open. */
enum {
    Record_File_Fd = 3,   /* the record file, opened for appending */
    Record_Rows_Fd = 4,   /* the pipe the rows come on */
    Record_End_Fd = 5,    /* closed by the window when no rows will follow */
    Record_State_Fd = 6   /* a shared memory file holding Record_State */
};

/* The first line of every record file, without its line end: the window
   writes it into a new file, the writer again into one emptied under it. */
#define RECORD_HEADER "time,request,reply,verdict,response_ms,value,flow_high,flow_low"

/* Each frame on the pipe: a 32-bit word in the machine's order, then that
   many bytes. The top bit says the bytes are a row; the header and a line
   end written after a torn row are not. */
#define RECORD_FRAME_ROW 0x80000000u
#define RECORD_FRAME_LENGTH 0x7fffffffu

/* Rows wait this long at most in the pipe before they are written together:
   the window's process may die meanwhile, the pipe and the writer do not. */
#define RECORD_BATCH_MS 200
/* The file is synced at most this often. */
#define RECORD_SYNC_SPACING_MS 1000

/* Read and written with atomic loads and stores only. */
struct Record_State {
    int64_t rows;            /* rows complete in the file */
    int64_t busy_since_ms;   /* CLOCK_MONOTONIC when the write or sync under way began, 0 when none */
    int32_t failure;         /* errno of the write or sync that failed, 0 while none did */
    int32_t ended;           /* 1 once the writer has written all it was given and closed the file */
};

#endif
