; Picture-unit register rules that the two machine profiles answer differently. Results in
; RAM at $0300; $03FF = $A5 once every check has run.
;
;   $0300  passes of a 14-cycle loop from one NMI to the next (16 bits)
;   $0302  NMIs taken when NMI is switched off and on again during vertical blank
;   $0303  first $2004 read after $2003 = 0    $0304  second $2004 read
;   $0305  $3F01 read through $2007 (low six bits) right after setting the address
;   $0306  $2000 read right after a $2003 write of $5A
;   $0307  $2002 in vertical blank after a frame with nine sprites on one line

.include "nrom.inc"

NROM_HEADER

PPUCTRL   = $2000
PPUSTATUS = $2002
OAMADDR   = $2003
OAMDATA   = $2004
PPUADDR   = $2006
PPUDATA   = $2007

results = $0300
done    = $03FF
nmis    = $10
count   = $11           ; 16 bits

.segment "CODE"
reset:
    RESET_QUIET
    lda #0
    sta PPUCTRL
    sta $2001
    WAIT_VBLANK
    WAIT_VBLANK

    ; Frame length: passes between two NMIs.
    lda #$80
    sta PPUCTRL
    jsr wait_nmi
    lda #0
    sta count
    sta count+1
    lda nmis
@frame:
    inc count           ; 5
    bne :+              ; 3
    inc count+1
:   cmp nmis            ; 3
    beq @frame          ; 3: 14 cycles a pass, 4 more when the low byte carries
    nop
    lda count
    sta results
    lda count+1
    sta results+1

    ; NMI off and on during vertical blank, the flag still up.
    jsr wait_nmi
    lda nmis
    sta results+2
    lda #0
    sta PPUCTRL
    lda #$80
    sta PPUCTRL
    nop
    nop
    lda nmis
    sec
    sbc results+2
    sta results+2
    lda #0
    sta PPUCTRL

    ; Sprite memory reads.
    lda #0
    sta OAMADDR
    lda #$11
    sta OAMDATA
    lda #$22
    sta OAMDATA
    lda #0
    sta OAMADDR
    lda OAMDATA
    sta results+3
    lda OAMDATA
    sta results+4

    ; Palette read.
    lda #$3F
    sta PPUADDR
    lda #$01
    sta PPUADDR
    lda #$2A
    sta PPUDATA
    lda #$3F
    sta PPUADDR
    lda #$01
    sta PPUADDR
    lda PPUDATA
    and #$3F
    sta results+5

    ; A write-only register read.
    lda #$5A
    sta OAMADDR
    lda PPUCTRL
    sta results+6

    ; Nine sprites on line 101, the rest below the picture; rendering on for one frame.
    lda #0
    sta OAMADDR
    ldx #0
:   lda #$F8
    cpx #36
    bcs :+
    lda #100
:   sta OAMDATA
    inx
    bne :--
    lda #$80
    sta PPUCTRL
    jsr wait_nmi
    lda #$18
    sta $2001
    jsr wait_nmi
    lda #0
    sta $2001
    lda PPUSTATUS
    and #$20
    sta results+7

    lda #$A5
    sta done
idle:
    jmp idle

; Returns right after the next NMI.
wait_nmi:
    lda nmis
:   cmp nmis
    beq :-
    rts

nmi:
    inc nmis
    rti

irq:
    rti

VECTORS nmi, reset, irq
BLANK_CHR
