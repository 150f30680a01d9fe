// The command line as the core takes it.
#ifndef KEP_PLATFORM_LINUX_ARGUMENTS_H
#define KEP_PLATFORM_LINUX_ARGUMENTS_H

namespace linux_platform {

// The arguments as the core takes them: CP437 (in the C locale every byte
// beyond ASCII a "?", see codepage.h). argv itself, with the slots of the
// arguments that needed converting changed; the strings live until the
// process ends.
char** arguments_for_core(int argc, char** argv);

}  // namespace linux_platform

#endif
