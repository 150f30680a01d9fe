# Software interrupts through a register block (see registers.h for its
# layout) and far reads for the BIOS data area and the environment block.
# 16-bit code; the compiler's calls are "calll" (32-bit return address),
# so every routine returns with "retl" and finds its first argument at
# 4(%esp) on entry.
        .code16
        .text

.macro INTERRUPT name, vector
        .globl \name
        .type \name, @function
\name:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movl 20(%esp), %ebp        # the block
        pushl %ebp
        movl 0(%ebp), %eax
        movl 4(%ebp), %ebx
        movl 8(%ebp), %ecx
        movl 12(%ebp), %edx
        movl 16(%ebp), %esi
        movl 20(%ebp), %edi
        int $\vector
        pushfl
        movl 4(%esp), %ebp         # the block again
        movl %eax, 0(%ebp)
        movl %ebx, 4(%ebp)
        movl %ecx, 8(%ebp)
        movl %edx, 12(%ebp)
        movl %esi, 16(%ebp)
        movl %edi, 20(%ebp)
        popl %eax                  # the flags
        movl %eax, 24(%ebp)
        popl %ebp
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        cld                        # a BIOS may leave it set
        retl
        .size \name, . - \name
.endm

        INTERRUPT dos_int10, 0x10
        INTERRUPT dos_int16, 0x16
        INTERRUPT dos_int1a, 0x1a
        INTERRUPT dos_int21, 0x21

# void dos_release_time_slice(void): int 2Fh AX=1680h, which a multitasker
# (Windows, OS/2, DESQview, most DOS emulators) answers by giving the rest
# of the time slice away, and plain DOS ignores. DOS 2 has no multiplex
# interrupt (its vector may point anywhere), so it is asked only on DOS 3
# and later (int 21h 30h: AL the major version), found out once.
        .globl dos_release_time_slice
        .type dos_release_time_slice, @function
dos_release_time_slice:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movb multiplex, %al
        testb %al, %al
        jnz 1f
        movb $0x30, %ah            # Get DOS Version: AL major, BX:CX the OEM's
        int $0x21
        cmpb $3, %al
        movb $1, %al               # 1: no multiplex interrupt (flags kept)
        jb 2f
        movb $2, %al               # 2: DOS 3 or later
2:      movb %al, multiplex
1:      cmpb $2, %al
        jne 3f
        movw $0x1680, %ax
        int $0x2f
3:      popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        cld
        retl
        .size dos_release_time_slice, . - dos_release_time_slice

        .data
multiplex:
        .byte 0                    # 0: not yet known
        .text

# uint32_t dos_far_read32(uint16_t segment, uint16_t offset)
        .globl dos_far_read32
        .type dos_far_read32, @function
dos_far_read32:
        movzwl 8(%esp), %ecx
        movw 4(%esp), %fs
        movl %fs:(%ecx), %eax
        retl
        .size dos_far_read32, . - dos_far_read32

# uint8_t dos_far_read8(uint16_t segment, uint16_t offset)
        .globl dos_far_read8
        .type dos_far_read8, @function
dos_far_read8:
        movzwl 8(%esp), %ecx
        movw 4(%esp), %fs
        movzbl %fs:(%ecx), %eax
        retl
        .size dos_far_read8, . - dos_far_read8
