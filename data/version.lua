-- The game's version: the globals set here land in the table TARN_VERSION.
version = "Ver.demo"
