# NUDGE.COM: a resident test helper for DOS. DOS runs one program at a
# time, so nothing presses a key or sets the clock while KEP waits; this
# program stays resident and does it from the timer.
#
#   NUDGE step...   install: each step runs a number of timer ticks after
#                   the one before it (the first: after the install)
#       <n>K<c>     puts the character c in the BIOS keyboard buffer
#       <n>T<+|-m>  moves the BIOS tick count (0040:006Ch) by m ticks;
#                   DOSBox's DOS clock runs from it, so this stands in
#                   for another program setting the clock
#                   A step of 0 ticks at the head runs during the install.
#   NUDGE /D        writes what the newest resident copy saw to standard
#                   output and removes that copy from memory:
#                   console <n hex>  CR LF, the n characters written
#                            through int 10h 0Eh, CR LF
#                   sets <n hex>     then one line "AH CX DX" (hex) for each
#                            int 21h 2Bh/2Dh (set date/time) that passed
#                   steps left <n hex>, keys <n hex> (waiting in the
#                   BIOS buffer), cursor <row hex>, screen, then the 25
#                   text rows, trailing blanks dropped
#
# The resident copy hooks int 1Ch (the timer, called by int 08h after it
# counts the tick), int 10h and int 21h, and chains to each. A test
# helper for DOSBox (a 386 or later): the transient part uses 32-bit
# registers; the handlers keep to 16-bit ones.
        .code16
        .section .start, "ax"
        .globl _start

        .set STEP_BYTES, 8             # delay (word), kind, 0, value (dword)
        .set MAX_STEPS, 16
        .set LOG_BYTES, 2048
        .set SET_BYTES, 6              # AH, 0, CX, DX
        .set MAX_SETS, 16
        .set BIOS, 0x40
        .set KEY_HEAD, 0x1a
        .set KEY_TAIL, 0x1c
        .set KEY_START, 0x80
        .set KEY_END, 0x82
        .set TICKS, 0x6c
        .set CURSOR, 0x50              # page 0: column, row

_start:
        jmp install

# --- Resident part --------------------------------------------------------
signature:
        .ascii "NUDGE1"
        .set SIGNATURE_BYTES, . - signature
old1c:  .long 0
old10:  .long 0
old21:  .long 0
step_next:  .word 0
step_count: .word 0
elapsed:    .word 0
console_used: .word 0
sets_count: .word 0
steps:  .space STEP_BYTES * MAX_STEPS
sets:   .space SET_BYTES * MAX_SETS
console_log: .space LOG_BYTES

# Runs every step that is due (DS = this copy). Interrupts off.
run_due:
        movw step_next, %bx
        cmpw step_count, %bx
        jae 9f
        shlw $3, %bx
        leaw steps(%bx), %si
        movw (%si), %ax
        cmpw elapsed, %ax
        ja 9f
        call do_step
        incw step_next
        movw $0, elapsed
        jmp run_due
9:      ret

# One step at SI.
do_step:
        movw $BIOS, %ax
        movw %ax, %es
        cmpb $'K', 2(%si)
        je 1f
        movw 4(%si), %ax               # the tick count, low word first
        addw %ax, %es:TICKS
        movw 6(%si), %ax
        adcw %ax, %es:TICKS+2
        ret
1:      movw %es:KEY_TAIL, %bx         # the keyboard buffer: a ring of words
        movw %bx, %cx
        addw $2, %cx
        cmpw %es:KEY_END, %cx
        jb 2f
        movw %es:KEY_START, %cx
2:      cmpw %es:KEY_HEAD, %cx
        je 3f                          # full: the key is lost, as on a PC
        movw 4(%si), %ax
        movw %ax, %es:(%bx)
        movw %cx, %es:KEY_TAIL
3:      ret

timer:
        pushw %ax
        pushw %bx
        pushw %cx
        pushw %si
        pushw %ds
        pushw %es
        movw %cs, %ax
        movw %ax, %ds
        incw elapsed
        call run_due
        popw %es
        popw %ds
        popw %si
        popw %cx
        popw %bx
        popw %ax
        ljmp *%cs:old1c

video:
        cmpb $0x0e, %ah                # teletype output: the console
        jne 1f
        pushw %bx
        pushw %ds
        movw %cs, %bx
        movw %bx, %ds
        movw console_used, %bx
        cmpw $LOG_BYTES, %bx
        jae 2f
        movb %al, console_log(%bx)
        incw console_used
2:      popw %ds
        popw %bx
1:      ljmp *%cs:old10

dos:
        cmpb $0x2d, %ah                # set time
        je 1f
        cmpb $0x2b, %ah                # set date
        jne 3f
1:      pushw %bx
        pushw %ds
        pushw %ax
        movw %cs, %bx
        movw %bx, %ds
        movw sets_count, %bx
        cmpw $MAX_SETS, %bx
        jae 2f
        incw sets_count
        movw %bx, %ax                  # BX * 6
        shlw $1, %bx
        addw %ax, %bx
        shlw $1, %bx
        popw %ax
        pushw %ax
        movb %ah, sets(%bx)
        movw %cx, sets+2(%bx)
        movw %dx, sets+4(%bx)
2:      popw %ax
        popw %ds
        popw %bx
3:      ljmp *%cs:old21

resident_end:

# --- Transient part -------------------------------------------------------

install:
        cld
        movzwl %sp, %esp
        movw $0x81, %si
        call skip_blanks
        cmpb $'/', (%si)
        je dump
        cmpb $'\r', (%si)
        je usage
1:      call skip_blanks
        cmpb $'\r', (%si)
        je 5f
        movw step_count, %bx
        cmpw $MAX_STEPS, %bx
        jae usage
        shlw $3, %bx
        leaw steps(%bx), %di
        call decimal
        jc usage
        movw %ax, (%di)
        lodsb
        andb $0xdf, %al                # upper case
        movb %al, 2(%di)
        cmpb $'K', %al
        je 2f
        cmpb $'T', %al
        jne usage
        lodsb
        movb %al, %dl
        cmpb $'+', %al
        je 3f
        cmpb $'-', %al
        jne usage
3:      call decimal
        jc usage
        cmpb $'-', %dl
        jne 4f
        negl %eax
4:      movl %eax, 4(%di)
        incw step_count
        jmp 1b
2:      lodsb                          # the key's character, scan code 0
        cmpb $'\r', %al
        je usage
        movzbw %al, %ax
        movw %ax, 4(%di)
        incw step_count
        jmp 1b

5:      movw $0x351c, %ax              # keep the old vectors, set ours
        int $0x21
        movw %bx, old1c
        movw %es, old1c+2
        movw $0x3510, %ax
        int $0x21
        movw %bx, old10
        movw %es, old10+2
        movw $0x3521, %ax
        int $0x21
        movw %bx, old21
        movw %es, old21+2
        pushfw
        cli
        movw $0x251c, %ax
        movw $timer, %dx
        int $0x21
        movw $0x2510, %ax
        movw $video, %dx
        int $0x21
        movw $0x2521, %ax
        movw $dos, %dx
        int $0x21
        call run_due
        popfw
        movw 0x2c, %es                 # the environment is not needed
        movb $0x49, %ah
        int $0x21
        movw $resident_end + 15, %dx   # the resident part, in paragraphs
        shrw $4, %dx
        movw $0x3100, %ax
        int $0x21

usage:
        movw $usage_text, %dx
        movw $usage_bytes, %cx
        movw $2, %bx
        movb $0x40, %ah
        int $0x21
        movw $0x4c01, %ax
        int $0x21

# Skips blanks at SI.
skip_blanks:
        cmpb $' ', (%si)
        jne 1f
        incw %si
        jmp skip_blanks
1:      ret

# A decimal number at SI into EAX; carry when there is no digit.
decimal:
        xorl %eax, %eax
        xorl %ecx, %ecx
        movw %si, %bx
1:      movb (%si), %cl
        subb $'0', %cl
        cmpb $9, %cl
        ja 2f
        imull $10, %eax, %eax
        addl %ecx, %eax
        incw %si
        jmp 1b
2:      cmpw %si, %bx
        je 3f
        clc
        ret
3:      stc
        ret

# --- NUDGE /D --------------------------------------------------------------

# Appends the hex digits of AX (4) at DI.
hex4:
        pushw %ax
        movb %ah, %al
        call hex2
        popw %ax
hex2:
        pushw %ax
        shrb $4, %al
        call hex1
        popw %ax
hex1:
        andb $0x0f, %al
        addb $'0', %al
        cmpb $'9', %al
        jbe 1f
        addb $'A' - '0' - 10, %al
1:      stosb
        ret

# Appends the NUL-terminated text at SI at DI.
text:
        lodsb
        testb %al, %al
        jz 1f
        stosb
        jmp text
1:      ret

# Appends the text at SI, AX in hex and CR LF.
line:
        pushw %ax
        call text
        popw %ax
        call hex4
        movw $0x0a0d, %ax
        stosw
        ret

# Writes the output buffer (out .. DI) to standard output and empties it.
flush:
        movw $out, %dx
        movw %di, %cx
        subw %dx, %cx
        movw $1, %bx
        movb $0x40, %ah
        int $0x21
        movw $out, %di
        ret

dump:
        pushw %ds
        popw %es
        movw $out, %di
        movw $0x351c, %ax              # the newest copy hooked int 1Ch last
        int $0x21
        cmpw $timer, %bx
        jne no_copy
        movw %es, %bp                  # BP: the resident copy's segment
        movw $signature, %si
        movw %si, %di
        movw $SIGNATURE_BYTES, %cx
        repe cmpsb
        jne no_copy
        pushw %ds
        popw %es
        movw $out, %di

        movw $t_console, %si
        movw %bp, %fs
        movw %fs:console_used, %ax
        pushw %ax
        call line
        call flush
        popw %cx
        pushw %ds
        movw %bp, %ds
        movw $console_log, %dx
        movw $1, %bx
        movb $0x40, %ah
        int $0x21
        popw %ds
        movw $0x0a0d, %ax
        stosw

        movw $t_sets, %si
        movw %fs:sets_count, %ax
        pushw %ax
        call line
        popw %cx
        movw $sets, %si
1:      jcxz 2f
        movb %fs:(%si), %al
        call hex2
        movb $' ', %al
        stosb
        movw %fs:2(%si), %ax
        call hex4
        movb $' ', %al
        stosb
        movw %fs:4(%si), %ax
        call hex4
        movw $0x0a0d, %ax
        stosw
        addw $SET_BYTES, %si
        decw %cx
        jmp 1b

2:      movw $t_steps, %si
        movw %fs:step_count, %ax
        subw %fs:step_next, %ax
        call line

        movw $BIOS, %ax
        movw %ax, %gs
        movw %gs:KEY_TAIL, %ax
        subw %gs:KEY_HEAD, %ax
        jns 3f
        addw %gs:KEY_END, %ax
        subw %gs:KEY_START, %ax
3:      shrw $1, %ax
        movw $t_keys, %si
        call line
        movzbw %gs:CURSOR+1, %ax
        movw $t_cursor, %si
        call line
        movw $t_screen, %si
        call text
        call flush

        movw $0xb800, %ax              # the text screen, row by row
        movw %ax, %gs
        xorw %si, %si
        movw $25, %dx
4:      movw $80, %cx
        movw %di, %bx                  # the end of the row's last non-blank
5:      movb %gs:(%si), %al
        addw $2, %si
        stosb
        cmpb $' ', %al
        je 6f
        movw %di, %bx
6:      loop 5b
        movw %bx, %di
        movw $0x0a0d, %ax
        stosw
        decw %dx
        jnz 4b
        call flush

        # Removes the copy when its three vectors are still its own.
        movw %bp, %es
        movw $0x3510, %ax
        int $0x21
        cmpw $video, %bx
        jne 7f
        movw %es, %ax
        cmpw %bp, %ax
        jne 7f
        movw $0x3521, %ax
        int $0x21
        cmpw $dos, %bx
        jne 7f
        movw %es, %ax
        cmpw %bp, %ax
        jne 7f
        cli
        pushw %ds
        movw %bp, %ds
        ldsw old1c, %dx
        movw $0x251c, %ax
        int $0x21
        movw %bp, %ds
        ldsw old10, %dx
        movw $0x2510, %ax
        int $0x21
        movw %bp, %ds
        ldsw old21, %dx
        movw $0x2521, %ax
        int $0x21
        popw %ds
        sti
        movw %bp, %es
        movb $0x49, %ah
        int $0x21
7:      movw $0x4c00, %ax
        int $0x21

no_copy:
        movw $no_copy_text, %dx
        movw $no_copy_bytes, %cx
        movw $2, %bx
        movb $0x40, %ah
        int $0x21
        movw $0x4c01, %ax
        int $0x21

usage_text:
        .ascii "usage: NUDGE <ticks>K<char> | <ticks>T<+|-ticks> ...  or  NUDGE /D\r\n"
        .set usage_bytes, . - usage_text
no_copy_text:
        .ascii "NUDGE: no resident copy\r\n"
        .set no_copy_bytes, . - no_copy_text
t_console:  .asciz "console "
t_sets:     .asciz "sets "
t_steps:    .asciz "steps left "
t_keys:     .asciz "keys "
t_cursor:   .asciz "cursor "
t_screen:   .asciz "screen\r\n"

out:    .space 2200
