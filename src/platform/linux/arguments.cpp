#include "platform/linux/arguments.h"

#include <string.h>

#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

namespace linux_platform {

// The program's own argv, its slots changed where a text needs converting:
// an ASCII argument (nearly every one) is the same text in CP437 and goes
// on as it is, uncopied; one beyond ASCII is replaced by its conversion,
// which is never freed (the exit frees it).
char** arguments_for_core(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const size_t length = strlen(argv[i]);
        if (codepage::all_ascii(argv[i], length)) continue;
        const Text converted = codepage::to_cp437(argv[i], length, codepage::host_charset());
        char* kept = static_cast<char*>(allocate(converted.size() + 1));
        memcpy(kept, converted.c_str(), converted.size() + 1);
        argv[i] = kept;
    }
    return argv;
}

}  // namespace linux_platform
