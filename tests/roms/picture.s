; End-to-end picture program: a known still picture and one sprite that the
; controller moves.
;
; Background (light-blue backdrop):
;   - four 16x16 blocks of the striped tile at tile rows 8-9, columns 4-5,
;     8-9, 12-13 and 16-17, one per background palette (attribute bytes);
;     each tile shows columns 0-1 backdrop, 2-3 colour 1, 4-5 colour 2,
;     6-7 colour 3;
;   - a solid bar (colour 3 of palette 0) across tile row 20.
; Sprite 0: the arrow tile, starting at X = 64, Y = 100 (top line 101).
;   Each frame: d-pad moves it one pixel; A held flips it horizontally;
;   B held puts it behind the background.
;
; RAM the tests read: $10 sprite X, $11 sprite Y, $12 buttons of the last
; read, $13 frames counted by the NMI; sprite table copy at $0200.

.include "nrom.inc"
.include "tiles.inc"

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
OAMADDR   = $2003
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
OAMDMA    = $4014
JOY1      = $4016

sprite_x = $10
sprite_y = $11
buttons  = $12
frames   = $13
oam      = $0200

NROM_HEADER

.segment "CHARS"
    ; pattern table 0
    TILE "........", "........", "........", "........", "........", "........", "........", "........"
    TILE "..112233", "..112233", "..112233", "..112233", "..112233", "..112233", "..112233", "..112233" ; stripes
    TILE "33333333", "33333333", "33333333", "33333333", "33333333", "33333333", "33333333", "33333333" ; solid
    .res $1000 - 3 * 16
    ; pattern table 1
    TILE "........", "........", "........", "........", "........", "........", "........", "........"
    TILE "1.......", "11......", "122.....", "1223....", "1223....", "122.....", "11......", "1......." ; arrow

.segment "CODE"
reset:
    RESET_CPU
    inx
    stx PPUCTRL
    stx PPUMASK
    bit PPUSTATUS
    WAIT_VBLANK
    txa
:   sta $00, x
    sta $0300, x
    inx
    bne :-
    lda #$F0                    ; every sprite off-screen
:   sta oam, x
    inx
    bne :-
:   bit PPUSTATUS
    bpl :-

    ; palette
    lda #$3F
    sta PPUADDR
    lda #$00
    sta PPUADDR
:   lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne :-

    ; blocks: two rows of four pairs of striped tiles
    ldy #0
@block_row:
    lda block_rows_hi, y
    sta PPUADDR
    lda block_rows_lo, y
    sta PPUADDR
    ldx #4
@block:
    lda #1
    sta PPUDATA
    sta PPUDATA
    lda #0
    sta PPUDATA
    sta PPUDATA
    dex
    bne @block
    iny
    cpy #2
    bne @block_row

    ; bar across row 20
    lda #$22
    sta PPUADDR
    lda #$80
    sta PPUADDR
    lda #2
    ldx #32
:   sta PPUDATA
    dex
    bne :-

    ; attributes of the blocks: palettes 0-3 in bytes 17-20 (top-left quadrants)
    lda #$23
    sta PPUADDR
    lda #$D1
    sta PPUADDR
    ldx #0
:   stx PPUDATA
    inx
    cpx #4
    bne :-

    lda #64
    sta sprite_x
    lda #100
    sta sprite_y
    jsr update_sprite

    lda #%10001000              ; NMI on, sprites from $1000
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    jsr wait_frame
    lda #%00011110              ; everything on, left column too
    sta PPUMASK

main:
    jsr wait_frame
    jsr read_pad
    lda buttons
    lsr a                       ; right
    bcc :+
    inc sprite_x
:   lsr a                       ; left
    bcc :+
    dec sprite_x
:   lsr a                       ; down
    bcc :+
    inc sprite_y
:   lsr a                       ; up
    bcc :+
    dec sprite_y
:   jsr update_sprite
    jmp main

wait_frame:
    lda frames
:   cmp frames
    beq :-
    rts

; Buttons into bit 7 (A) .. bit 0 (Right).
read_pad:
    lda #1
    sta JOY1
    lda #0
    sta JOY1
    ldx #8
:   lda JOY1
    lsr a
    rol buttons
    dex
    bne :-
    rts

update_sprite:
    lda sprite_y
    sta oam + 0
    lda #1
    sta oam + 1
    lda #0
    bit buttons                 ; N = A, V = B
    bpl :+
    ora #$40                    ; A: horizontal flip
:   bvc :+
    ora #$20                    ; B: behind the background
:   sta oam + 2
    lda sprite_x
    sta oam + 3
    rts

nmi:
    pha
    lda #0
    sta OAMADDR
    lda #>oam
    sta OAMDMA
    lda #%10001000
    sta PPUCTRL
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    inc frames
    pla
irq:
    rti

block_rows_hi: .byte $21, $21
block_rows_lo: .byte $04, $24   ; rows 8 and 9, column 4

palette:
    .byte $21, $16, $1A, $12    ; red, green, blue
    .byte $21, $06, $0A, $02    ; dark red, dark green, dark blue
    .byte $21, $27, $2A, $22    ; orange, light green, light blue
    .byte $21, $30, $0F, $28    ; white, black, yellow
    .byte $21, $28, $15, $30    ; sprite: yellow, magenta, white
    .byte $21, $0F, $0F, $0F
    .byte $21, $0F, $0F, $0F
    .byte $21, $0F, $0F, $0F

VECTORS nmi, reset, irq
