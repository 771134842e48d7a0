-- Image positions of the menus, by group: each global of this file is a
-- group, a table of numbers by key, read by the movie scripts.

-- The battle display (ui/battle_hud.gfx): the gauges' outer ends, their
-- top, and the clock's text and box.
BattleHud = {
  p1_gauge_x = 60,
  p2_gauge_x = 1220,
  gauge_y = 40,
  clock_x = 596,
  clock_y = 28,
  clock_box_y = 24,
}
