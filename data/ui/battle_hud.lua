-- The battle display's node script (ui/battle_hud.gfx beside it). The movie
-- reads the game through the library `game` directly: its ExternalInterface
-- calls name the members ("game.GetFighterHealth").
return {}
