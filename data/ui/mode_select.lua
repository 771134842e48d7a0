-- The mode select's node script (ui/mode_select.gfx beside it). The movie
-- reports the item it confirmed and a cancel here; they go into the node's
-- "control" table, which the game script reads.
function MenuDecide(index)
  game.SetControlData("decide", index)
end

function MenuCancel()
  game.SetControlData("cancel", true)
end

return {}
