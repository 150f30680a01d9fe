# Start-up of the .COM image. DOS loads it at offset 100h with CS = DS =
# ES = SS = the PSP and SP near FFFEh, and clears nothing.
#
# The compiled code needs a 386, so the image first makes sure it has one,
# in instructions an 8086 runs. The flags register tells the processors
# apart: on an 8086, 8088, 80186 or V20 its bits 12-15 always read as ones;
# on an 80286 in real mode they always read as zeros; a 386 lets bits
# 12-14 (the I/O privilege level and the nested-task flag) be set. The
# test sets all three and accepts any one of them (a 386 in virtual-8086
# mode may refuse the privilege level but not the nested-task flag), then
# puts the flags back as DOS left them.
#
# Then, before any compiled code runs: clear the direction flag, zero the
# top half of ESP (the compiler addresses the stack through ESP and EBP),
# keep the PSP's segment, zero .bss, run the static constructors
# (.init_array); then dos_entry (entry.cpp), which never returns.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        pushfw                     # DOS's flags, restored after the test
        pushfw
        popw %ax
        andw $0x0fff, %ax          # try to clear bits 12-15
        pushw %ax
        popfw
        pushfw
        popw %ax
        andw $0xf000, %ax
        cmpw $0xf000, %ax
        je too_old                 # they stayed set: an 8086 or 80186
        movw $0x7000, %ax          # try to set bits 12-14
        pushw %ax
        popfw
        pushfw
        popw %ax
        testw $0x7000, %ax
        jz too_old                 # they stayed clear: an 80286
        popfw
        .globl dos_cpu_ok
dos_cpu_ok:                        # from here on, 386 code
        cld
        movzwl %sp, %esp
        movw %cs, %ax
        movw %ax, dos_psp_segment
        movl $__bss_start, %edi
        movl $__bss_end, %ecx
        subl %edi, %ecx
        xorl %eax, %eax
        rep stosb
        movl $__init_array_start, %esi
1:      cmpl $__init_array_end, %esi
        jae 2f
        pushl %esi
        calll *(%esi)
        popl %esi
        addl $4, %esi
        jmp 1b
2:      calll dos_entry
        movw $0x4cff, %ax          # not reached: dos_entry exits
        int $0x21

# 8086 code: the refusal on standard error (DOS 2 handles), errorlevel 255.
too_old:
        popfw
        movw $cpu_message, %dx
        movw $cpu_message_end - cpu_message, %cx
        movw $2, %bx
        movb $0x40, %ah
        int $0x21
        movw $0x4cff, %ax
        int $0x21
cpu_message:
        .ascii "kep needs an 80386 or later.\r\n"
cpu_message_end:

        .data
        .globl dos_psp_segment
dos_psp_segment:
        .word 0
