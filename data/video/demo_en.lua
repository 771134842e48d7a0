-- Captions of the demo movie (video/demo.wmv) for English: each entry shows
-- its text (Translator.trans_table.MOVIE.Contents.DEMO.Contents.<ID> of
-- ui/translate.lua) from StartTime to EndTime, in seconds of the movie, at
-- (PosX, PosY) of the 1280 by 720 frame: on the movie's black band under
-- its bars, which nothing in the picture covers.
Scene = "DEMO"

Caption = {
  { StartTime = 0.5, EndTime = 2.4, Size = 32, PosX = 140, PosY = 506, Red = 255, Green = 255, Blue = 255,
    ID = "BARS" },
  { StartTime = 2.5, EndTime = 4.4, Size = 32, PosX = 140, PosY = 506, Red = 255, Green = 255, Blue = 255,
    ID = "COUNTER" },
  { StartTime = 4.5, EndTime = 6, Size = 32, PosX = 140, PosY = 506, Red = 255, Green = 224, Blue = 96,
    ID = "SKIP" },
}
