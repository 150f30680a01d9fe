// The whole run of kep: one pass over the arguments, then the actions in
// their fixed order, then the exit code a batch file can test.
#include "cli/run.h"

#include "calendar/calendar.h"
#include "calib/calibration.h"
#include "cli/help_screens.h"
#include "cli/operand_parser.h"
#include "clock/clock.h"
#include "format/format.h"
#include "platform/output.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "shared/options.h"

Options options = {};

namespace {

constexpr int kHelpShown = 255;
constexpr int kFailed = 255;
constexpr size_t kBufferRoom = 256;
constexpr char kNoOperator = 0;
constexpr int kNoUnit = -1;
constexpr int kNoExitLetter = -1;

struct Operand {
    DateTime stamp;
    Duration span;
};

// What the arguments asked for, beyond the process-wide options.
struct Request {
    Operand one;
    Operand two;
    Operand* current;
    char op;
    int unit;  // kNoUnit, 0 (the default shape) or a unit letter
    DisplayKind kind;
    int16_t actions;
    int16_t t_count;
    int exit_letter;
};

Request new_request() {
    Request r{};
    r.one = Operand{unfilled_stamp(), Duration{0, 0, 0, 0}};
    r.two = r.one;
    r.current = &r.one;
    r.op = kNoOperator;
    r.unit = kNoUnit;
    r.kind = kDateAndTime;
    r.actions = 0;
    r.t_count = 0;
    r.exit_letter = kNoExitLetter;
    return r;
}

ReportStyle report_style() { return ReportStyle{options.quiet != 0, options.brief_level != 0}; }

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Counters stop at their largest value: 32768 "b" letters must not wrap
// brief_level negative (it indexes the default formats), nor 65536 of any
// letter or operator wrap a count back to zero.
void count(int16_t* counter) {
    if (*counter < INT16_MAX) ++*counter;
}

// The option letters that only count how often they were given, and
// whether each is an action.
struct CountedLetter {
    char letter;
    int16_t Options::*counter;
    bool action;
};

constexpr CountedLetter kCountedLetters[] = {
    {'b', &Options::brief_level, false}, {'c', &Options::clock, false},    {'d', &Options::drift, true},
    {'k', &Options::keep_rtc, true},     {'m', &Options::monitor, true},   {'n', &Options::new_calibration, true},
    {'q', &Options::quiet, false},       {'r', &Options::reference, true}, {'s', &Options::set_from_rtc, true},
    {'v', &Options::view, true},
};

enum class Parsed {
    go_on,
    help_shown,
    clock_unread,  // a date's year needed the clock, which could not be read (said why)
};

// One option group ("-bq", "/bb"). next is the argument after this one, or
// null; *consumed is set when -f takes it as the format.
Parsed read_option_group(const char* group, const char* next, bool* consumed, Request* r) {
    for (const char* p = group + 1; *p != '\0'; ++p) {
        const char letter = fold(*p);
        bool counted = false;
        for (const CountedLetter& c : kCountedLetters) {
            if (c.letter != letter) continue;
            count(&(options.*c.counter));
            if (c.action) count(&r->actions);
            counted = true;
        }
        if (counted) continue;
        switch (letter) {
            case '/': break;
            case 'a': r->kind = kApproximateTime; break;
            case 'w': r->kind = kWeekOfYear; break;
            case 'y': r->kind = kDayOfYear; break;
            case 't':
                count(&r->t_count);
                if (r->t_count == 1) {
                    use_rtc_clock();
                } else {
                    count(&r->actions);
                }
                break;
            case 'e': {
                const char code = p[1];  // not folded: "D" and "d" differ
                const int index = code == '\0' ? -1 : text::find(language_table.exit_code_letters, code);
                if (index < 0) {
                    print_exit_code_help();
                    return Parsed::help_shown;
                }
                r->exit_letter = index;
                ++p;
                break;
            }
            case 'f': {
                const char* rest = p + 1;
                if (*rest == '?' || (*rest == '\0' && next == nullptr)) {
                    print_format_help();
                    return Parsed::help_shown;
                }
                if (*rest == 'l') {
                    print_default_formats();
                    return Parsed::help_shown;
                }
                if (*rest == '\0') {
                    options.user_format = next;
                    *consumed = true;
                } else {
                    options.user_format = rest;
                }
                return Parsed::go_on;  // the rest of the group is the format
            }
            default: print_usage(); return Parsed::help_shown;
        }
    }
    return Parsed::go_on;
}

Parsed read_arguments(int argc, char** argv, Request* r) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if ((argument[0] == '+' || argument[0] == '-') && argument[1] == '\0') {
            r->op = argument[0];
            r->unit = 0;
            r->current = &r->two;
            count(&r->actions);
        } else if (argument[0] == '=') {
            const char letter = argument[1];
            if (letter == '\0') {
                r->unit = 0;
            } else if (text::find(language_table.unit_letters, letter) >= 0) {
                r->unit = letter;
            } else {
                print_calculator_help();
                return Parsed::help_shown;
            }
            count(&r->actions);
        } else if (argument[0] == '-' || argument[0] == '/') {
            bool consumed = false;
            const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
            if (read_option_group(argument, next, &consumed, r) == Parsed::help_shown) {
                return Parsed::help_shown;
            }
            if (consumed) ++i;
        } else if (!parse_operand(argument, &r->current->stamp, &r->current->span)) {
            return Parsed::clock_unread;
        }
    }
    return Parsed::go_on;
}

// "kep 1h" is now plus an hour; "kep 10:00 90m" is 10:00 plus 90 minutes.
void add_implicitly(Request* r) {
    if (is_zero_duration(&r->one.span) || r->op != kNoOperator || r->unit != kNoUnit) return;
    r->op = '+';
    r->two.span = r->one.span;
    r->one.span = Duration{0, 0, 0, 0};
    count(&r->actions);
}

bool failed(platform::SetResult result) {
    return result == platform::SetResult::failed || result == platform::SetResult::partly;
}

// The RTC keeps its own time, as it runs: where a setting of the system
// clock moves it anyway (DOS on an AT), it is read at its tick before and
// written back after.
bool keep_rtc(Request* r) {
    if (!platform::rtc_moves_with_system_clock()) return !failed(system_write(&r->one.stamp, platform::Rtc::keeps));
    if (!rtc_read_time_at_tick(&r->two.stamp.time) || !rtc_read_date(&r->two.stamp.date)) return false;
    return !failed(system_write(&r->one.stamp, platform::Rtc::keeps)) && !failed(rtc_write_now(&r->two.stamp));
}

// Read at the RTC's tick, its second has just begun: a system clock that
// takes its hundredths as given is set to that start (.00); DOS's takes its
// own hundredths 10.
bool set_from_rtc(Request* r) {
    DateTime* rtc = &r->one.stamp;
    if (!rtc_read_time_at_tick(&rtc->time) || !rtc_read_date(&rtc->date)) return false;
    if (!platform::system_steps_exactly()) return !failed(system_write(rtc, platform::Rtc::keeps));
    const platform::SystemTime time{static_cast<uint8_t>(rtc->time.hour), static_cast<uint8_t>(rtc->time.minute),
                                    static_cast<uint8_t>(rtc->time.second), 0};
    const platform::SystemDate date{static_cast<uint16_t>(rtc->date.year), static_cast<uint8_t>(rtc->date.month),
                                    static_cast<uint8_t>(rtc->date.day), 0};
    return !failed(platform::system_set(&time, &date, platform::Rtc::keeps));
}

// A time or a date given: the clock in use set to it. The system clock's
// RTC follows; where it cannot, the system clock keeps the setting all the
// same, and the message has said so.
bool set_given(const DateTime* stamp) {
    const platform::SetResult result = clock_source.write_now(stamp);
    if (result == platform::SetResult::no_rtc) {
        platform::err_text("There is no real-time clock: only the system clock was set.\n");
    }
    return !failed(result);
}

bool reference(Request* r) {
    if (!calibration_file_named()) return false;
    if (!calibration_file_exists()) {
        count(&options.new_calibration);
        return true;
    }
    if (r->one.stamp.time.hour == -1 || options.reference >= 2) return set_reference_now(report_style());
    return take_reference_at(&r->one.stamp.time, report_style());
}

// The RTC tells no fraction of its second, so the running clock finds its
// phase: polled closely (platform::idle), a new second is seen to begin and
// the next is due a second later; the loop rests until shortly before it.
// A second seen only after a rest gives no phase, and one overdue (the RTC
// set, or stopped) loses it: close polling again.
struct RtcPace {
    uint32_t last_read;  // when the RTC was read before, as elapsed_milliseconds() counts
    uint32_t due;        // when its next second begins
    bool known;          // due holds
};

constexpr int32_t kClosePoll = 20;       // milliseconds: a poll this close sees a second begin
constexpr uint32_t kSecondBound = 1000;  // the longest wait, whatever the platform says

// Waits for the clock's next second; true when a key is pending. changed:
// the poll before showed a new second. The system clock's second is waited
// for whole: the platform sleeps until it begins or a key comes.
bool wait_for_next_poll(RtcPace* pace, bool changed) {
    if (clock_source.read_time == system_read_time) {
        return platform::wait_for_second_or_key(kSecondBound) == platform::SecondWait::kKey;
    }
    const uint32_t now = platform::elapsed_milliseconds();
    if (changed) {
        pace->known = static_cast<int32_t>(now - pace->last_read) <= kClosePoll;
        pace->due = now + 1000;
    }
    pace->last_read = now;
    const int32_t ahead = static_cast<int32_t>(pace->due - now);
    if (ahead < -kClosePoll) pace->known = false;
    if (pace->known && ahead > kClosePoll) {
        return platform::wait_for_second_or_key(static_cast<uint32_t>(ahead - kClosePoll)) ==
               platform::SecondWait::kKey;
    }
    platform::idle();
    return platform::key_pending();
}

// The running clock, on the console. It redraws only when the text changes.
// false: the clock could not be read (said why), which ends the run there.
bool run_clock(Request* r, char* buffer) {
    if (options.quiet != 0) platform::console_put('\n');
    char shown[kBufferRoom] = {0};
    buffer[0] = '\r';
    RtcPace pace{0, 0, false};
    bool key = platform::key_pending();
    while (!key) {
        if (!clock_source.read_time(&r->one.stamp.time)) return false;
        format_stamp(buffer + 1, kBufferRoom - 1, "$+2T", &r->one.stamp);
        // The first frame is the start, not a new second.
        const bool changed = !text::equal(buffer, shown);
        const bool second_began = changed && shown[0] != '\0';
        if (changed) {
            platform::console_write(buffer);
            text::copy(shown, sizeof shown, buffer);
        }
        key = wait_for_next_poll(&pace, second_began);
    }
    platform::discard_keys();
    if (options.quiet != 0) {
        platform::console_put('\r');
        platform::console_clear_to_eol();
        platform::console_move(platform::console_row() - 1, 0);
    } else {
        platform::console_put('\n');
    }
    return true;
}

bool show_default_display(Request* r, char* buffer) {
    if (options.user_format == nullptr) {
        options.user_format = default_format(r->kind, options.brief_level);
    }
    if (!clock_source.read_now(&r->one.stamp)) return false;
    platform::out_text(format_stamp(buffer, kBufferRoom, options.user_format, &r->one.stamp));
    platform::out_text("\n");
    return true;
}

int exit_code(const DateTime& now, int letter) {
    const int16_t hour = now.time.hour;
    const int16_t minute = now.time.minute;
    int code = 0;
    switch (letter) {
        case 0: code = current_weekday; break;
        case 1: code = now.date.year / 100; break;
        case 2: code = now.date.year % 100; break;
        case 3: code = now.date.month; break;
        case 4: code = week_of_year(&now.date); break;
        case 5: code = now.date.day; break;
        case 6: code = hour; break;
        case 7: code = minute; break;
        case 8: code = now.time.second; break;
        default: code = (hour * 60 + minute) / 10; break;
    }
    return code & 0xFF;
}

}  // namespace

int kep_main(int argc, char** argv) {
    options = Options{};
    reset_clock_state();
    Request r = new_request();
    switch (read_arguments(argc, argv, &r)) {
        case Parsed::help_shown: return kHelpShown;
        case Parsed::clock_unread: return kFailed;
        case Parsed::go_on: break;
    }
    if (options.brief_level > 2) options.brief_level = 2;
    add_implicitly(&r);

    load_conventions();
    if (options.quiet == 0 && platform::stdout_is_terminal()) platform::out_text("\n");

    if (r.op != kNoOperator) {
        const char* format = nullptr;
        if (!calculate(&r.one.stamp, &r.one.span, r.op, &r.two.stamp, &r.two.span, static_cast<char>(r.unit),
                       &format)) {
            return kFailed;
        }
        // The format of a calculated time serves the rest of the run, as though it had been given.
        if (format != nullptr) options.user_format = format;
    } else if (r.unit != kNoUnit && !convert_operand(&r.one.stamp, &r.one.span, static_cast<char>(r.unit))) {
        return kFailed;
    }
    // The actions in their fixed order; the first that fails, or finds the
    // clock in use unreadable, ends the run, having said why and put back
    // what it changed.
    if (r.actions == 0 && !set_given(&r.one.stamp)) return kFailed;
    if (options.keep_rtc != 0) {
        if (!has_time_or_date(r.one.stamp)) {
            platform::err_text("It would help to specify a time and/or date.\n");
            return kFailed;
        }
        if (!keep_rtc(&r)) return kFailed;
    }
    if (options.set_from_rtc != 0 && !set_from_rtc(&r)) return kFailed;
    if (options.reference != 0 && !reference(&r)) return kFailed;
    if (options.new_calibration != 0 && options.monitor == 0) {
        if (!start_calibration_at(&r.one.stamp, report_style())) return kFailed;
    }
    if (options.monitor != 0 && !monitor_update(report_style(), options.new_calibration != 0)) return kFailed;
    if (options.drift != 0 && !correct_drift(report_style())) return kFailed;
    if (options.view != 0 && !view_calibration(report_style())) return kFailed;
    if (r.t_count >= 2 && !compare_clocks()) return kFailed;

    char buffer[kBufferRoom];
    if (options.clock != 0) {
        if (!run_clock(&r, buffer)) return kFailed;
    } else if (options.quiet == 0 && (r.actions == 0 || options.set_from_rtc != 0 || options.keep_rtc != 0)) {
        if (!show_default_display(&r, buffer)) return kFailed;
    }

    if (!clock_source.read_now(&r.one.stamp)) return kFailed;
    return exit_code(r.one.stamp, r.exit_letter);
}
