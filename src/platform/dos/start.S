# Start-up of the .COM image. DOS loads it at offset 100h with CS = DS =
# ES = SS = the PSP and SP near FFFEh, and clears nothing. Before any
# compiled code runs: clear the direction flag, zero the top half of ESP
# (the compiler addresses the stack through ESP and EBP), keep the PSP's
# segment, zero .bss, run the static constructors (.init_array); then
# dos_entry (entry.cpp), which never returns.
        .code16
        .section .start, "ax"
        .globl _start
_start:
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

        .data
        .globl dos_psp_segment
dos_psp_segment:
        .word 0
