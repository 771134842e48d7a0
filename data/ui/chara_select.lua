-- The character select's node script (ui/chara_select.gfx beside it). The
-- game script owns the cursors and the choices and only tells the movie;
-- the movie reports nothing.
return {}
