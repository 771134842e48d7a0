-- The logo movie's node script (ui/logo.gfx beside it). The logo only
-- plays: the game script goes on once it holds its last frame.
return {}
