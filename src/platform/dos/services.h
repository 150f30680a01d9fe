// The DOS and BIOS services the backend uses, as register blocks in and
// records out. Pure functions with no interrupt in them, so the register
// values the backend passes can be checked on any machine.
//
// int 21h (DOS)
//   2Ch Get Time      -> CH hour, CL minute, DH second, DL hundredths
//   2Dh Set Time      CH, CL, DH, DL as above -> AL 00h done, FFh refused
//   2Ah Get Date      -> CX year, DH month, DL day, AL weekday (0 = Sunday)
//   2Bh Set Date      CX, DH, DL as above -> AL 00h done, FFh refused
//   38h Get Country Information, AL 00h (current), DS:DX a 34-byte block
//       -> carry set on failure; the block's word 0 is the date order,
//       07h/09h/0Bh/0Dh the thousands, decimal, date and time separators,
//       11h the time format (bit 0: 24-hour clock)
// int 1Ah (BIOS time services; every field two BCD digits, 0x59 is 59)
//   02h Read RTC Time -> CH hour, CL minute, DH second; carry: not running
//   03h Set RTC Time  CH, CL, DH; DL 00h standard time (no daylight saving)
//   04h Read RTC Date -> CH century, CL year, DH month, DL day; carry as 02h
//   05h Set RTC Date  CH, CL, DH, DL as 04h
#ifndef KEP_PLATFORM_DOS_SERVICES_H
#define KEP_PLATFORM_DOS_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "platform/dos/registers.h"
#include "platform/platform.h"

namespace dos {

Registers request(uint8_t function);  // AH = function, everything else 0

platform::SystemTime time_from(const Registers& r);
platform::SystemDate date_from(const Registers& r);
// What DOS refuses (platform/dos_rules.h). DOSBox's DOS accepts 31 February
// and years past 2099, so the backend checks before it asks.
bool time_is_settable(const platform::SystemTime& t);
bool date_is_settable(const platform::SystemDate& d);
Registers set_time_request(const platform::SystemTime& t);
Registers set_date_request(const platform::SystemDate& d);
bool set_accepted(const Registers& r);  // AL = 00h

platform::RtcTime rtc_time_from(const Registers& r);
platform::RtcDate rtc_date_from(const Registers& r);
Registers rtc_set_time_request(const platform::RtcTime& t);
Registers rtc_set_date_request(const platform::RtcDate& d);

// int 21h 33h: AL 00h gets the BREAK state (DL), AL 01h sets it from DL.
// With BREAK off, DOS checks for ^C and Ctrl-Break only at console input
// and output, so none cuts into a setting of the clock or a rename.
Registers break_state_request();
Registers set_break_state_request(uint8_t on);

constexpr size_t kCountryBlockSize = 34;
Registers country_request(uint32_t block_offset);
platform::CountryInfo country_from_block(const uint8_t* block);

// Splits the command tail (the PSP's bytes at 81h, ended by CR or by
// length) in place into arguments as a DOS C library does: blanks and tabs
// separate them, double quotes group blanks into one argument and are
// removed, and \" stands for a quote. Stores at most room pointers; returns
// how many it stored.
int split_command_tail(char* tail, size_t length, char** arguments, int room);

// Copies text into out, turning each "\n" into "\r\n" as a C library's text
// mode does. Stops before a character whose expansion would not fit;
// returns how many input bytes were consumed and sets *produced.
size_t expand_newlines(const char* text, size_t length, char* out, size_t room, size_t* produced);

// The file called name in the same directory as path (the calibration
// file "kep.dat" beside the program; a bare path: the current directory).
// false when it does not fit.
bool path_beside(const char* path, const char* name, char* out, size_t size);
// The name used while a file is being rewritten: "KEP.$$$" in the same
// directory as path. false when it does not fit.
bool temporary_path(const char* path, char* out, size_t size);

}  // namespace dos

#endif
