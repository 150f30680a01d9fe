#include "platform/linux/arguments.h"

#include "platform/shared/codepage.h"
#include "platform/shared/growable.h"

namespace linux_platform {

char** arguments_for_core(int argc, char** argv) {
    static List<Text> texts;
    static List<char*> pointers;
    texts.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) texts.push_back(codepage::host_to_cp437(argv[i]));
    for (auto& t : texts) pointers.push_back(&t[0]);
    pointers.push_back(nullptr);
    return pointers.data();
}

}  // namespace linux_platform
