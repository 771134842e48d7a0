-- How the computer plays each demo fighter, read once at start into the AI
-- environment. Avatar_Config is indexed by character id + 1.
--
-- attack_range: closer than this (battle units, in front) the fighter
-- attacks; farther away it walks in. retreat_range: while the opponent's
-- attack is out and closer than this, it backs off. attacks: command names
-- of fighter/command_table.lua with their relative weights.

-- Demo fighter 00, the brawler. Its straight punch connects with the
-- kicker up to about 174 units between the two origins, the jab up to 156;
-- the fireball flies across the stage.
Avatar_Config[1] = {
  attack_range = 130,
  retreat_range = 110,
  attacks = { ["heavy punch"] = 3, ["light punch"] = 2, ["fireball"] = 1 },
}

-- Demo fighter 01, the kicker. Its high kick connects up to about 164 units
-- between the two origins, the snap kick up to 138.
Avatar_Config[2] = {
  attack_range = 130,
  retreat_range = 110,
  attacks = { ["heavy kick"] = 3, ["light kick"] = 2 },
}
