-- The title movie's node script (ui/title.gfx beside it). The title only
-- shows itself: the game script starts the match on a confirm.
return {}
