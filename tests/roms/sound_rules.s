; Sound-unit timing that the two machine profiles answer differently. Results in RAM at
; $0300; $03FF = $A5 once every check has run. Counts are passes of a polling loop (16 bits,
; low byte first, timing at wait_set); $FFFF means the awaited change never came.
;
;   $0300  passes from a $4017 write of $00 until $4015 shows the frame interrupt
;   $0302  $4015 after the flag was left up and $4017 was written with $40
;   $0303  IRQ handler entries while the flag stays up (the handler does not clear it)
;   $0304  $4015 right after loading pulse 1's length with 2 half frames
;   $0305  passes until that length counter runs out
;   $0307  $4015 bit 0 two frames after a load with the counter halted
;   $0308  $4015 right after starting a 17-byte DMC sample at the fastest rate
;   $0309  passes until its DMC interrupt, at rate 15 (54 cycles a bit)
;   $030B  passes until its DMC interrupt, at rate 14 (72 cycles a bit)
;   $030D  $4015 bits 7 and 4 long after starting a looping sample with its IRQ enabled

.include "nrom.inc"

NROM_HEADER

PULSE1    = $4000
PULSE1LEN = $4003
DMCCTL    = $4010
DMCADDR   = $4012
DMCLEN    = $4013
APUSTATUS = $4015
FRAMECTL  = $4017

results = $0300
done    = $03FF
count   = $10           ; 16 bits
mask    = $12           ; the $4015 bits the loop waits for
entries = $13

.segment "CODE"
reset:
    RESET_QUIET
    lda APUSTATUS       ; a flag left up by an earlier program goes

    ; Frame interrupt: time until the flag is up.
    lda #$40
    sta mask
    lda #$00
    sta FRAMECTL
    jsr wait_set
    sta results+0
    stx results+1

    ; Inhibit clears a flag that is up.
    lda #$00
    sta FRAMECTL
    jsr wait_long
    lda #$40
    sta FRAMECTL
    lda APUSTATUS
    sta results+2

    ; The frame interrupt is a level: without acknowledging it, RTI lands straight back.
    lda #0
    sta entries
    sta FRAMECTL
    jsr wait_long
    cli
    nop
    nop
    sei
    lda entries
    sta results+3
    lda #$40
    sta FRAMECTL
    lda APUSTATUS

    ; Length counter of pulse 1: index 3 loads 2 half frames.
    lda #$01
    sta APUSTATUS
    lda #$00            ; not halted
    sta PULSE1
    lda #$00
    sta FRAMECTL        ; restart the sequence: half frames after ~14913 and ~29829 cycles
    lda #$18
    sta PULSE1LEN
    lda APUSTATUS
    sta results+4
    lda #$01
    sta mask
    jsr wait_clear
    sta results+5
    stx results+6
    lda #$20            ; halted
    sta PULSE1
    lda #$18
    sta PULSE1LEN
    jsr wait_long
    jsr wait_long
    lda APUSTATUS
    and #$01
    sta results+7
    lda #$00
    sta APUSTATUS

    ; DMC: 17 bytes from $C000, IRQ at the end.
    lda #$8F
    sta DMCCTL
    lda #$00
    sta DMCADDR
    lda #$01
    sta DMCLEN
    lda #$10
    sta APUSTATUS
    lda APUSTATUS
    sta results+8
    lda #$80
    sta mask
    jsr wait_set
    sta results+9
    stx results+10
    lda #$8E            ; rate 14
    sta DMCCTL
    lda #$10
    sta APUSTATUS       ; also clears the DMC interrupt flag
    jsr wait_set
    sta results+11
    stx results+12

    ; A looping sample never ends and never interrupts.
    lda #$CF
    sta DMCCTL
    lda #$10
    sta APUSTATUS
    jsr wait_long
    lda APUSTATUS
    and #$90
    sta results+13
    lda #$00
    sta APUSTATUS

    lda #$A5
    sta done
idle:
    jmp idle

; Counts passes until ($4015 AND mask) is non-zero; count in A (low) and X (high). A pass
; is 17 cycles, 25 when the low byte carries (that branch back crosses a page here). The
; first $4015 read is the 18th cycle of the JSR's own count.
wait_set:
    lda #0
    sta count
    sta count+1
@loop:
    lda APUSTATUS       ; 4
    and mask            ; 3
    bne finish          ; 2
    inc count           ; 5
    bne @loop           ; 3
    inc count+1
    bne @loop           ; gives up after 65536 passes with $0000 ...
    beq give_up

; The same until ($4015 AND mask) is zero.
wait_clear:
    lda #0
    sta count
    sta count+1
@loop:
    lda APUSTATUS
    and mask
    beq finish
    inc count
    bne @loop
    inc count+1
    bne @loop
give_up:
    lda #$FF            ; ... reported as $FFFF
    sta count
    sta count+1
finish:
    lda count
    ldx count+1
    rts

WAIT_LONG_ROUTINE

nmi:
    rti

; Counts entries; after eight it silences the frame interrupt so the program can go on.
irq:
    pha
    inc entries
    lda entries
    cmp #8
    bne :+
    lda #$40
    sta FRAMECTL
:   pla
    rti

VECTORS nmi, reset, irq
BLANK_CHR
