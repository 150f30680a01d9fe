# OLDCPU.COM: runs a .COM program under DOS as if the processor were an
# older one, as far as PUSHF shows it. A test helper for DOSBox, which
# emulates a 386 or later only.
#
#   OLDCPU 86|286|386 PROGRAM.COM [arguments]
#
# The program is loaded (int 21h 4B01h) and single-stepped through its
# first instructions (the trap flag, int 01h). After each PUSHF the flags
# word it stored is made what that processor stores in real mode:
#   86   bits 12-15 set   (8086, 8088, 80186)
#   286  bits 12-15 clear (80286)
#   386  as it is         (the stepping alone, for comparison)
# Before each POPF the trap flag is set in the word it loads, so that the
# stepping goes on. After 200 instructions the program runs on freely.
# The errorlevel is the program's; 254 when it could not be loaded.
        .code16
        .section .start, "ax"
        .globl _start

        .set STEPS, 200
        .set TRAP_FLAG, 0x0100

_start:
        jmp main

model:      .word 0                    # 86, 286 or 386
pushed:     .byte 0                    # the instruction just run was PUSHF
steps_left: .word STEPS
old01:      .long 0
started:    .byte 0
block:                                 # the load block of int 21h 4B01h
            .word 0                    # the environment: ours
            .word tail, 0              # the command tail (segment set below)
            .word fcb, 0
            .word fcb, 0
child_sp:   .word 0
child_ss:   .word 0
child_ip:   .word 0
child_cs:   .word 0
fcb:        .space 16
tail:       .byte 0
            .space 127
name:       .space 80

# int 01h: after each instruction of the program, with its IP, CS and
# flags on its own stack; the word above them is its last push.
trap:
        pushw %bp
        movw %sp, %bp
        pushw %ax
        pushw %si
        pushw %ds
        cmpb $0, %cs:pushed
        je 1f
        movb $0, %cs:pushed
        movw 8(%bp), %ax               # what PUSHF stored
        cmpw $86, %cs:model
        jne 2f
        orw $0xf000, %ax
2:      cmpw $286, %cs:model
        jne 3f
        andw $0x0fff, %ax
3:      movw %ax, 8(%bp)
1:      ldsw 2(%bp), %si               # the next instruction
        movb (%si), %al
        cmpb $0x9c, %al
        jne 4f
        movb $1, %cs:pushed
4:      cmpb $0x9d, %al
        jne 5f
        orw $TRAP_FLAG, 8(%bp)         # POPF is about to load it
5:      decw %cs:steps_left
        jnz 6f
        andw $~TRAP_FLAG, 6(%bp)
6:      popw %ds
        popw %si
        popw %ax
        popw %bp
        iret

main:
        cld
        movw $stack_top, %sp
        movw $0x81, %si                # the model
        call skip_blanks
        xorw %ax, %ax
1:      movb (%si), %bl
        subb $'0', %bl
        cmpb $9, %bl
        ja 2f
        movw $10, %cx
        mulw %cx
        xorb %bh, %bh
        addw %bx, %ax
        incw %si
        jmp 1b
2:      movw %ax, model
        cmpw $86, %ax
        je 3f
        cmpw $286, %ax
        je 3f
        cmpw $386, %ax
        jne usage
3:      call skip_blanks               # the program's name
        movw $name, %di
4:      lodsb
        cmpb $' ', %al
        je 5f
        cmpb $'\r', %al
        je 6f
        stosb
        jmp 4b
5:      call skip_blanks
        jmp 7f
6:      decw %si
7:      movb $0, (%di)
        cmpw $name, %di
        je usage
        movw $tail + 1, %di            # the rest is the program's tail
        movb $' ', %al
        stosb
        xorw %cx, %cx
        incw %cx
8:      lodsb
        stosb
        cmpb $'\r', %al
        je 9f
        incw %cx
        jmp 8b
9:      cmpw $1, %cx
        jne 10f
        xorw %cx, %cx                  # no arguments: an empty tail
        movb $'\r', tail + 1
10:     movb %cl, tail

        movw %cs, %ax                  # keep only this program's memory
        movw %ax, block + 4
        movw %ax, block + 8
        movw %ax, block + 12
        movw %ax, %es
        movw $(stack_top + 15), %bx
        shrw $4, %bx
        movb $0x4a, %ah
        int $0x21
        jc failed

        movw $0x3501, %ax
        int $0x21
        movw %bx, old01
        movw %es, old01 + 2
        movw $0x2501, %ax
        movw $trap, %dx
        int $0x21

        pushw %ds
        popw %es
        movw $name, %dx
        movw $block, %bx
        movw $0x4b01, %ax
        int $0x21
        # Back here twice: once loaded, and again when the program ends.
        movw %cs, %ax
        movw %ax, %ds
        movw %ax, %es
        jc failed
        cmpb $0, started
        jne ended
        movb $1, started

        # Into the program, stepping: its stack, its registers, the trap
        # flag set by the IRET. The word on top of its stack is AX.
        movw child_cs, %es             # its end comes back here: the
        movw $ended, %es:0x0a          # PSP's terminate address (int 22h)
        movw %cs, %es:0x0c
        movw child_ip, %si             # its first instruction: a PUSHF?
        cmpb $0x9c, %es:(%si)
        jne 11f
        movb $1, pushed
11:     movw child_cs, %dx             # a .COM: DS = ES = CS = its PSP
        cli
        movw child_ss, %ss
        movw child_sp, %sp
        popw %ax
        pushfw
        popw %bx
        orw $TRAP_FLAG, %bx
        pushw %bx
        pushw child_cs
        pushw child_ip
        movw %dx, %ds
        movw %dx, %es
        xorw %ax, %ax
        iret

ended:
        cli
        movw %cs, %ax
        movw %ax, %ss
        movw $stack_top, %sp
        sti
        pushw %ds
        ldsw old01, %dx
        movw $0x2501, %ax
        int $0x21
        popw %ds
        movb $0x4d, %ah                # the program's exit code
        int $0x21
        movb $0x4c, %ah
        int $0x21

failed:
        movw $0x4cfe, %ax
        int $0x21

usage:
        movw $usage_text, %dx
        movw $usage_bytes, %cx
        movw $2, %bx
        movb $0x40, %ah
        int $0x21
        movw $0x4cfe, %ax
        int $0x21

skip_blanks:
        cmpb $' ', (%si)
        jne 1f
        incw %si
        jmp skip_blanks
1:      ret

usage_text:
        .ascii "usage: OLDCPU 86|286|386 PROGRAM.COM [arguments]\r\n"
        .set usage_bytes, . - usage_text

        .balign 2
        .space 1024
stack_top:
