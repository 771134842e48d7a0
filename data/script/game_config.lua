-- Switches of this build of the game.
GameConfig = {
  is_location_test = false,
}
