-- Tuning values of the battle, read by the collision and fighter code.
GameParams = {
  Player = {},
}
