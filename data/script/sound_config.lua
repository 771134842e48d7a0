-- Sound settings of the game scripts; the banks themselves are in sound/.
SoundConfig = {}
