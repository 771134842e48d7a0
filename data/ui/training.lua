-- The training screen's node script (ui/training.gfx beside it). The game
-- script owns the pause menu and only tells the movie; the movie reports
-- nothing.
return {}
