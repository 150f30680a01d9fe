/* The anchor of the running clock: a loop that sleeps to the next whole
   second of the system clock (clock_nanosleep, TIMER_ABSTIME) and draws
   "\rHH:MM:SS". One wake-up a second; it reads no keys and ends by a
   signal. */
#define _GNU_SOURCE
#include <time.h>
#include <unistd.h>

int main(void) {
    for (;;) {
        struct timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        struct tm local;
        localtime_r(&t.tv_sec, &local);
        char text[16];
        const size_t n = strftime(text, sizeof text, "\r%H:%M:%S", &local);
        if (write(1, text, n) < 0) return 1;
        const struct timespec next = {t.tv_sec + 1, 0};
        while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &next, NULL) != 0) {
        }
    }
}
