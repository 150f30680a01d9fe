// The first instructions of each DOS image, run on an 8086, an 80286 and a
// 386. DOSBox emulates a 386 or later only, so the older processors are
// modelled here by a small interpreter of 8086 instructions that runs the
// image's own bytes from offset 100h. The processors differ, for this
// purpose, only in what PUSHF stores of the flags' bits 12-15 (Intel's
// documented behaviour in real mode):
//   8086/8088/80186: bits 12-15 always read as ones;
//   80286:           bits 12-15 always read as zeros;
//   386 and later:   bits 12-14 keep what POPF put there, bit 15 is zero.
// The interpreter knows only 8086 instructions: a 386 instruction (an
// operand-size prefix, a near conditional jump) before the guard has
// decided is an error, so the guard is also proved to be 8086 code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// i386_v86: a 386 in virtual-8086 mode under a memory manager, where POPF
// leaves the I/O privilege level (bits 12-13) alone.
enum class Cpu { i8086, i286, i386, i386_v86 };

struct Outcome {
    std::string error;  // the interpreter stopped on something it does not know
    bool reached_386_code = false;
    std::string standard_error;
    int exit_code = -1;
    uint16_t flags_at_386_code = 0;
};

class Machine {
public:
    Machine(const std::string& image, Cpu cpu, uint16_t stop_at) : memory_(0x10000, 0), cpu_(cpu), stop_at_(stop_at) {
        std::copy(image.begin(), image.end(), memory_.begin() + 0x100);
    }

    Outcome run(uint16_t dos_flags) {
        flags_ = dos_flags;
        Outcome o;
        for (int steps = 0; steps < 1000; ++steps) {
            if (ip_ == stop_at_) {
                o.reached_386_code = true;
                o.flags_at_386_code = pushed_flags();
                return o;
            }
            const uint8_t op = fetch8();
            if (op >= 0x50 && op <= 0x57) {
                push(reg(op - 0x50));
            } else if (op >= 0x58 && op <= 0x5F) {
                reg(op - 0x58) = pop();
            } else if (op >= 0xB8 && op <= 0xBF) {
                reg(op - 0xB8) = fetch16();
            } else if (op >= 0xB0 && op <= 0xB7) {
                const uint8_t v = fetch8();
                uint16_t& r = reg((op - 0xB0) & 3);
                r = op < 0xB4 ? static_cast<uint16_t>((r & 0xFF00) | v) : static_cast<uint16_t>((r & 0x00FF) | v << 8);
            } else if (op == 0x9C) {
                push(pushed_flags());
            } else if (op == 0x9D) {
                const uint16_t v = pop();
                flags_ = cpu_ == Cpu::i386_v86 ? static_cast<uint16_t>((v & ~0x3000) | (flags_ & 0x3000)) : v;
            } else if (op == 0x25) {
                ax_ &= fetch16();
                set_zero(ax_ == 0);
            } else if (op == 0x3D) {
                set_zero(ax_ == fetch16());
            } else if (op == 0xA9) {
                set_zero((ax_ & fetch16()) == 0);
            } else if (op == 0x74 || op == 0x75) {
                const int8_t d = static_cast<int8_t>(fetch8());
                if (zero() == (op == 0x74)) ip_ = static_cast<uint16_t>(ip_ + d);
            } else if (op == 0xEB) {
                const int8_t d = static_cast<int8_t>(fetch8());
                ip_ = static_cast<uint16_t>(ip_ + d);
            } else if (op == 0xE9) {
                const uint16_t d = fetch16();
                ip_ = static_cast<uint16_t>(ip_ + d);
            } else if (op == 0xCD && memory_[ip_] == 0x21) {
                ++ip_;
                const uint8_t ah = static_cast<uint8_t>(ax_ >> 8);
                if (ah == 0x40 && bx_ == 2) {
                    if (dx_ + cx_ > memory_.size()) {
                        o.error = "a write past the segment's end";
                        return o;
                    }
                    o.standard_error.append(reinterpret_cast<const char*>(&memory_[dx_]), cx_);
                    ax_ = cx_;
                } else if (ah == 0x4C) {
                    o.exit_code = ax_ & 0xFF;
                    return o;
                } else {
                    o.error = "int 21h function " + std::to_string(ah);
                    return o;
                }
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "opcode %02Xh at %04Xh", op, static_cast<unsigned>(ip_ - 1));
                o.error = text;
                return o;
            }
        }
        o.error = "no end after 1000 instructions";
        return o;
    }

private:
    // What PUSHF stores: bit 1 always set, bits 12-15 as the processor has them.
    uint16_t pushed_flags() const {
        const uint16_t low = static_cast<uint16_t>((flags_ & 0x0FFF) | 0x0002);
        switch (cpu_) {
            case Cpu::i8086: return static_cast<uint16_t>(low | 0xF000);
            case Cpu::i286: return low;
            case Cpu::i386:
            case Cpu::i386_v86: return static_cast<uint16_t>(low | (flags_ & 0x7000));
        }
        return low;
    }
    uint8_t fetch8() { return memory_[ip_++]; }
    uint16_t fetch16() {
        const uint16_t v = static_cast<uint16_t>(memory_[ip_] | memory_[static_cast<uint16_t>(ip_ + 1)] << 8);
        ip_ = static_cast<uint16_t>(ip_ + 2);
        return v;
    }
    void push(uint16_t v) {
        sp_ = static_cast<uint16_t>(sp_ - 2);
        memory_[sp_] = static_cast<uint8_t>(v);
        memory_[static_cast<uint16_t>(sp_ + 1)] = static_cast<uint8_t>(v >> 8);
    }
    uint16_t pop() {
        const uint16_t v = static_cast<uint16_t>(memory_[sp_] | memory_[static_cast<uint16_t>(sp_ + 1)] << 8);
        sp_ = static_cast<uint16_t>(sp_ + 2);
        return v;
    }
    // AX CX DX BX SP BP SI DI, in the encoding's order.
    uint16_t& reg(int n) {
        uint16_t* regs[8] = {&ax_, &cx_, &dx_, &bx_, &sp_, &bp_, &si_, &di_};
        return *regs[n];
    }
    bool zero() const { return (flags_ & 0x0040) != 0; }
    void set_zero(bool z) { flags_ = static_cast<uint16_t>(z ? flags_ | 0x0040 : flags_ & ~0x0040); }

    std::vector<uint8_t> memory_;
    Cpu cpu_;
    uint16_t stop_at_;
    uint16_t ax_ = 0, bx_ = 0, cx_ = 0xFF, dx_ = 0, sp_ = 0xFFFE, bp_ = 0x091C, si_ = 0x0100, di_ = 0xFFFE;
    uint16_t ip_ = 0x100;
    uint16_t flags_ = 0;
};

std::string read_binary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The address of the first instruction past the guard, from the image's
// symbol table.
uint16_t cpu_ok_address(const std::string& elf) {
    const std::string command = std::string(KEP_DOS_NM) + " " + elf;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return 0;
    char line[256];
    unsigned address = 0;
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char name[200];
        char type = 0;
        unsigned a = 0;
        if (std::sscanf(line, "%x %c %199s", &a, &type, name) == 3 && std::string(name) == "dos_cpu_ok") address = a;
    }
    pclose(p);
    return static_cast<uint16_t>(address);
}

const char* const kEditions[] = {"en", "de"};

TEST(CpuGuard, An8086AndA286AreRefusedWithAMessageAndErrorlevel255) {
    for (const char* edition : kEditions) {
        const std::string dir = std::string(KEP_DOS_IMAGES) + "/" + edition;
        const uint16_t stop = cpu_ok_address(dir + "/kep.elf");
        ASSERT_NE(stop, 0) << "no dos_cpu_ok in " << dir << "/kep.elf";
        const std::string image = read_binary(dir + "/KEP.COM");
        for (Cpu cpu : {Cpu::i8086, Cpu::i286}) {
            const char* name = cpu == Cpu::i8086 ? "8086" : "80286";
            for (uint16_t dos_flags : {0x0202, 0x0246, 0x0002}) {
                Machine m(image, cpu, stop);
                const Outcome o = m.run(dos_flags);
                EXPECT_EQ(o.error, "") << edition << " on an " << name;
                EXPECT_FALSE(o.reached_386_code) << edition << " on an " << name;
                EXPECT_EQ(o.standard_error, "kep needs an 80386 or later.\r\n") << edition << " on an " << name;
                EXPECT_EQ(o.exit_code, 255) << edition << " on an " << name;
            }
        }
    }
}

TEST(CpuGuard, A386GoesOnWithTheFlagsAsDosLeftThem) {
    for (const char* edition : kEditions) {
        const std::string dir = std::string(KEP_DOS_IMAGES) + "/" + edition;
        const uint16_t stop = cpu_ok_address(dir + "/kep.elf");
        ASSERT_NE(stop, 0);
        const std::string image = read_binary(dir + "/KEP.COM");
        for (Cpu cpu : {Cpu::i386, Cpu::i386_v86}) {
            const char* name = cpu == Cpu::i386 ? "386" : "386 in virtual-8086 mode";
            for (uint16_t dos_flags : {0x0202, 0x0246, 0x3202}) {
                Machine m(image, cpu, stop);
                const Outcome o = m.run(dos_flags);
                EXPECT_EQ(o.error, "") << edition << " on a " << name;
                EXPECT_TRUE(o.reached_386_code) << edition << " on a " << name;
                EXPECT_EQ(o.standard_error, "") << edition << " on a " << name;
                EXPECT_EQ(o.flags_at_386_code, dos_flags)
                    << edition << " on a " << name << ": interrupts and the rest as DOS left them";
            }
        }
    }
}

}  // namespace
