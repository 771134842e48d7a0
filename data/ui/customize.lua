-- The colour editor's node script (ui/customize.gfx beside it). The game
-- script owns the colours and only tells the movie and the figure; the
-- movie reports nothing.
return {}
