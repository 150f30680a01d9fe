/* The floor of kep -b's start-up: the work a display must do and nothing
   more. Built twice: without a locale (the dynamic C floor) and, with
   -DWITH_LOCALE, after setlocale(LC_ALL, "") (the locale floor): the
   clock, one line through strftime in the locale's own layout, and the
   terminal test that decides the leading blank line. */
#include <locale.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int main(void) {
#ifdef WITH_LOCALE
    setlocale(LC_ALL, "");
#endif
    if (isatty(1)) fputs("\n", stdout);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    char line[128];
    const size_t n = strftime(line, sizeof line, "%X %x\n", &local);
    fwrite(line, 1, n, stdout);
    return 0;
}
