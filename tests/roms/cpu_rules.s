; CPU rules that the two machine profiles answer differently. Results in RAM at $0300;
; $03FF = $A5 once every check has run.
;
;   $0300  S at reset            $0301  P as PHP pushes it at reset
;   $0302  P pushed by BRK       $0303  P pushed by PHP after BRK's RTI
;   $0304  A after LAX $EA       $0305  X after LAX $EA
;   $0306  $EA after DCP $EA     $0307  A after ISC $EA
;   $0308  A after SLO $EA       $0309  C and N after ANC #$EA
;   $030A  X seen by the IRQ handler after CLI; LDX #1; LDX #2 ($FF: no IRQ)
;   $030C  loop passes in one frame, branch on one page (16 bits)
;   $030E  the same loop with its branch at $xxFD jumping +1 to the next page
;
; Unofficial opcodes take $EA as operand, so the classic profile, which runs them as
; one-byte NOPs, reads the operand bytes as NOPs too and stays on track.

.include "nrom.inc"

NROM_HEADER

PPUCTRL = $2000
APUSTATUS = $4015
FRAMECTL = $4017

results = $0300
done    = $03FF
vblank  = $10
count   = $11           ; 16 bits
operand = $EA

.segment "ENTRY"
reset:
    jmp start

.segment "CROSS"
cross_loop:             ; $80F0
    inc count
    bne :+
    inc count+1
:   lda vblank          ; $80F6
    nop
    nop
    nop
    nop
    nop
    beq :+              ; $80FD: next instruction $80FF, target $8100
    rts                 ; $80FF, reached once vblank is set
:   jmp cross_loop      ; $8100

.segment "SAME"
same_loop:              ; $8200: the same loop, its branch inside one page
    inc count
    bne :+
    inc count+1
:   lda vblank
    nop
    nop
    nop
    nop
    nop
    beq :+
    rts
:   jmp same_loop

.segment "CODE"
start:
    tsx
    stx results
    php
    pla
    sta results+1
    RESET_QUIET         ; no frame interrupt yet

    brk
    .byte $EA           ; BRK's padding byte
    php
    pla
    sta results+3

    ; Unofficial opcodes.
    lda #$0F
    sta operand
    lda #0
    tax
    .byte $A7, operand  ; LAX zp
    sta results+4
    stx results+5
    .byte $C7, operand  ; DCP zp: $0F - 1
    lda operand
    sta results+6
    lda #$20
    sec
    .byte $E7, operand  ; ISC zp: $0E + 1, then A - $0F
    sta results+7
    lda #$01
    .byte $07, operand  ; SLO zp: $0F << 1, ORed into A
    sta results+8
    lda #$FF
    clc
    .byte $0B, operand  ; ANC #$EA
    php
    pla
    and #$81
    sta results+9

    ; IRQ latency: the frame interrupt flag is up while I is set, then CLI.
    lda #$FF
    sta results+10
    lda #$00
    sta FRAMECTL
    jsr wait_long       ; more than one frame-interrupt period
    cli
    ldx #1
    ldx #2
    sei
    lda #$40
    sta FRAMECTL

    ; Branch cycles: passes of each loop in one frame.
    lda #$80
    sta PPUCTRL
    jsr next_frame
    jsr cross_loop
    lda count
    sta results+14
    lda count+1
    sta results+15
    jsr next_frame
    jsr same_loop
    lda count
    sta results+12
    lda count+1
    sta results+13
    lda #0
    sta PPUCTRL

    lda #$A5
    sta done
idle:
    jmp idle

; Clears the counter and the vblank mark right after an NMI.
next_frame:
    lda #0
    sta vblank
:   lda vblank
    beq :-
    lda #0
    sta vblank
    sta count
    sta count+1
    rts

WAIT_LONG_ROUTINE

nmi:
    inc vblank
    rti

irq:
    ; BRK (B set in the pushed flags) records its flags; the frame interrupt records X.
    pha
    txa
    pha
    tsx
    lda $0103,x         ; pushed P, above the saved A and X
    and #$10
    beq frame_irq
    lda $0103,x
    sta results+2
    pla
    tax
    pla
    rti
frame_irq:
    pla
    sta results+10
    tax
    lda #$40
    sta FRAMECTL        ; inhibit: the flag drops
    lda APUSTATUS
    pla
    rti

VECTORS nmi, reset, irq
BLANK_CHR
