-- The message texts of the game by language, and the lookups the program
-- calls. This file runs with the table Translator as its environment: its
-- globals are fields of Translator, the program's selectors (selectorLanguage,
-- GetSuffix, ...) are globals here, and the real globals are under _G.
local pairs, ipairs, type, tostring = _G.pairs, _G.ipairs, _G.type, _G.tostring

-- Messages by category; each entry is an id and its texts by language code.
-- A language without a text shows the English one.
local CATEGORIES = {
  {
    name = "HUD",
    { "HUD_ROUND", en = "ROUND", fr = "MANCHE" },
    { "HUD_FIGHT", en = "FIGHT", fr = "COMBAT" },
    { "HUD_KO", en = "K.O.", fr = "K.O." },
    { "HUD_TIME", en = "TIME", fr = "TEMPS" },
    { "HUD_HITS", en = "HITS", fr = "COUPS" },
  },
  {
    name = "RESULT",
    { "WIN_MES", en = "WINS", fr = "GAGNE" },
    { "PVP_BATTLE_LIMIT_MESSAGE", en = "VERSUS LIMIT REACHED", fr = "LIMITE DE DUELS ATTEINTE" },
    -- The result screen.
    { "RESULT_TITLE", en = "RESULT", fr = "R\195\137SULTAT" },
    { "RESULT_WINNER", en = "WINNER", fr = "VAINQUEUR" },
    { "RESULT_LIFE_BONUS", en = "LIFE BONUS", fr = "BONUS DE VIE" },
    { "RESULT_TIME_BONUS", en = "TIME BONUS", fr = "BONUS DE TEMPS" },
    { "RESULT_PERFECT_BONUS", en = "PERFECT BONUS", fr = "BONUS PARFAIT" },
    { "RESULT_CHAIN_BONUS", en = "WIN STREAK BONUS", fr = "BONUS DE S\195\137RIE" },
    { "RESULT_COMBO_BONUS", en = "MAX COMBO BONUS", fr = "BONUS DE COMBO" },
    { "RESULT_DRAW", en = "DRAW GAME", fr = "MATCH NUL" },
    { "RESULT_ROUNDS", en = "ROUNDS WON", fr = "MANCHES GAGN\195\137ES" },
    { "RESULT_TOTAL", en = "TOTAL", fr = "TOTAL" },
    { "RESULT_RANK", en = "RANK", fr = "RANG" },
  },
  {
    name = "ENDING",
    -- The congratulations screen: its heading and the three ending types.
    { "ENDING_TITLE", en = "CONGRATULATIONS!", fr = "F\195\137LICITATIONS !" },
    { "ENDING_TYPE1", en = "YOUR TEAM STANDS TALL", fr = "VOTRE \195\137QUIPE TIENT BON" },
    { "ENDING_TYPE2", en = "YOUR RIVALS SALUTE YOU", fr = "VOS RIVAUX VOUS SALUENT" },
    { "ENDING_TYPE3", en = "EVERY FIGHTER SALUTES THE CHAMPION", fr = "TOUS LES COMBATTANTS SALUENT LE CHAMPION" },
  },
  {
    name = "MENU",
    { "MAINMENU_12_STEAM", en = "ONLINE", fr = "EN LIGNE" },
    { "OVL_PRESS_START_STEAM", en = "PRESS START", fr = "APPUYEZ SUR START" },
    { "OVL_PRESS_START_ICON_STEAM", en = "PRESS START", fr = "APPUYEZ SUR START" },
    -- The mode select and the character select.
    { "MENU_MODE_SELECT", en = "MODE SELECT", fr = "CHOIX DU MODE" },
    { "MENU_VS_CPU", en = "VERSUS COMPUTER", fr = "CONTRE L'ORDINATEUR" },
    { "MENU_VS_PLAYER", en = "VERSUS PLAYER 2", fr = "CONTRE LE JOUEUR 2" },
    { "MENU_RECORDS", en = "RECORDS", fr = "RECORDS" },
    { "MENU_EXIT", en = "EXIT", fr = "QUITTER" },
    { "MENU_TRAINING", en = "TRAINING", fr = "ENTRA\195\142NEMENT" },
    { "MENU_NOT_YET", en = "NOT AVAILABLE YET", fr = "PAS ENCORE DISPONIBLE" },
    { "MENU_CHARA_SELECT", en = "CHOOSE YOUR FIGHTER", fr = "CHOISISSEZ VOTRE COMBATTANT" },
    { "MENU_COLOR", en = "COLOUR", fr = "COULEUR" },
    { "MENU_READY", en = "READY", fr = "PR\195\138T" },
    { "MENU_SIDE_COMPUTER", en = "COMPUTER - P2 JOINS IN VERSUS PLAYER 2",
      fr = "ORDINATEUR - J2 JOUE EN CONTRE LE JOUEUR 2" },
    { "MENU_SIDE_JOIN", en = "P2: B/M TO CHOOSE, D TO CONFIRM", fr = "J2 : B/M POUR CHOISIR, D POUR VALIDER" },
    { "MENU_FIGHTER_00", en = "BRAWLER", fr = "BAGARREUR" },
    { "MENU_FIGHTER_01", en = "KICKER", fr = "FRAPPEUR" },
    { "MENU_COLOR_EDIT", en = "COLOUR", fr = "COULEURS" },
    { "MENU_COLOR_EDIT_KEYS", en = "UP/DOWN PART   LEFT/RIGHT COLOUR   OK POSE   CANCEL BACK",
      fr = "HAUT/BAS PARTIE   GAUCHE/DROITE COULEUR   OK POSE   ANNULER RETOUR" },
    { "MENU_COLOR_PART", en = "PART", fr = "PARTIE" },
    -- The colour editor's parts and poses.
    { "MENU_PART_TOP", en = "TOP", fr = "HAUT" },
    { "MENU_PART_TROUSERS", en = "TROUSERS", fr = "PANTALON" },
    { "MENU_PART_HAIR", en = "HAIR", fr = "CHEVEUX" },
    { "MENU_PART_BELT", en = "BELT", fr = "CEINTURE" },
    { "MENU_PART_WRAPS", en = "WRAPS AND HEADBAND", fr = "BANDAGES ET BANDEAU" },
    { "MENU_PART_SASH", en = "SASH", fr = "\195\137CHARPE" },
    { "MENU_PART_GLOVES", en = "GLOVES AND BOOTS", fr = "GANTS ET BOTTES" },
    { "MENU_POSE", en = "POSE", fr = "POSE" },
    { "MENU_POSE_STANCE", en = "STANCE", fr = "GARDE" },
    { "MENU_POSE_WALK", en = "WALK", fr = "MARCHE" },
    { "MENU_POSE_ATTACKS", en = "ATTACKS", fr = "ATTAQUES" },
    -- The records.
    { "RECORDS_TITLE", en = "RECORDS", fr = "RECORDS" },
    { "RECORDS_PLAY_TIME", en = "PLAY TIME", fr = "TEMPS DE JEU" },
    { "RECORDS_TRIALS", en = "TRIALS", fr = "D\195\169FIS" },
    { "RECORDS_GALLERY", en = "GALLERY", fr = "GALERIE" },
    { "RECORDS_ICONS", en = "ICONS", fr = "IC\195\148NES" },
    { "RECORDS_LANGUAGE", en = "LANGUAGE", fr = "LANGUE" },
    { "RECORDS_CONTROLLER", en = "CONTROLLER STYLE", fr = "STYLE DE MANETTE" },
    { "RECORDS_PLAYER", en = "ONLINE NAME", fr = "NOM EN LIGNE" },
    { "RECORDS_RANK", en = "RANK ICON", fr = "IC\195\148NE DE RANG" },
    -- The controller styles (every local device reports the standard one)
    -- and the rank icons of the online profile by number.
    { "RECORDS_CONTROLLER_0", en = "STANDARD", fr = "STANDARD" },
    { "RECORDS_RANK_0", en = "BEGINNER", fr = "D\195\137BUTANT" },
    { "RECORDS_RANK_1", en = "BRONZE", fr = "BRONZE" },
    { "RECORDS_RANK_2", en = "SILVER", fr = "ARGENT" },
    { "RECORDS_RANK_3", en = "GOLD", fr = "OR" },
    { "RECORDS_LEVEL", en = "LEVEL", fr = "NIVEAU" },
    -- The owner's languages by code.
    { "RECORDS_LANGUAGE_0", en = "JAPANESE", fr = "JAPONAIS" },
    { "RECORDS_LANGUAGE_1", en = "ENGLISH", fr = "ANGLAIS" },
    { "RECORDS_LANGUAGE_2", en = "CHINESE (SIMPLIFIED)", fr = "CHINOIS (SIMPLIFI\195\137)" },
    { "RECORDS_LANGUAGE_3", en = "CHINESE (TRADITIONAL)", fr = "CHINOIS (TRADITIONNEL)" },
    { "RECORDS_LANGUAGE_4", en = "FRENCH", fr = "FRAN\195\135AIS" },
    { "RECORDS_LANGUAGE_5", en = "ITALIAN", fr = "ITALIEN" },
    { "RECORDS_LANGUAGE_6", en = "GERMAN", fr = "ALLEMAND" },
    { "RECORDS_LANGUAGE_7", en = "SPANISH", fr = "ESPAGNOL" },
    { "RECORDS_LANGUAGE_8", en = "KOREAN", fr = "COR\195\137EN" },
  },
  {
    name = "PANEL",
    { "OVL_TOTAL_TIME", en = "TOTAL TIME", fr = "TEMPS TOTAL" },
    { "OVL_BEAT_BY", en = "BEAT BY", fr = "BATTU PAR" },
    { "OVL_RECORDING", en = "RECORDING", fr = "ENREGISTREMENT" },
    { "OVL_DEMONSTRATION", en = "DEMONSTRATION", fr = "D\195\169MONSTRATION" },
    { "PRESS_START", en = "PRESS START", fr = "APPUYEZ SUR START" },
  },
  {
    name = "TRAINING",
    -- The training screen and its pause menu.
    { "TRAINING_TITLE", en = "TRAINING", fr = "ENTRA\195\142NEMENT" },
    { "TRAINING_MENU", en = "TRAINING MENU", fr = "MENU D'ENTRA\195\142NEMENT" },
    { "TRAINING_MENU_HINT", en = "START / ESC: MENU", fr = "START / \195\137CHAP : MENU" },
    { "TRAINING_MENU_KEYS", en = "UP/DOWN CHOOSE   LEFT/RIGHT CHANGE   OK SELECT   CANCEL BACK",
      fr = "HAUT/BAS CHOISIR   GAUCHE/DROITE CHANGER   OK VALIDER   ANNULER RETOUR" },
    { "TRAINING_CONTINUE", en = "CONTINUE", fr = "CONTINUER" },
    { "TRAINING_DUMMY", en = "DUMMY", fr = "MANNEQUIN" },
    { "TRAINING_STAND", en = "STAND", fr = "DEBOUT" },
    { "TRAINING_CROUCH", en = "CROUCH", fr = "ACCROUPI" },
    { "TRAINING_CPU", en = "COMPUTER", fr = "ORDINATEUR" },
    { "TRAINING_PLAYER_2", en = "PLAYER 2", fr = "JOUEUR 2" },
    { "TRAINING_GUARD", en = "GUARD", fr = "GARDE" },
    { "TRAINING_AUTO", en = "AUTO", fr = "AUTO" },
    { "TRAINING_OFF", en = "OFF", fr = "NON" },
    { "TRAINING_COUNTER_HIT", en = "COUNTER HIT", fr = "CONTRE" },
    { "TRAINING_FIRST_HIT", en = "FIRST HIT", fr = "PREMIER COUP" },
    { "TRAINING_RANDOM", en = "RANDOM", fr = "AL\195\137ATOIRE" },
    { "TRAINING_LIFE", en = "LIFE", fr = "VIE" },
    { "TRAINING_REFILL", en = "REFILL", fr = "RECHARGE" },
    { "TRAINING_KEEP", en = "KEEP", fr = "GARDER" },
    { "TRAINING_POWER", en = "POWER", fr = "PUISSANCE" },
    { "TRAINING_NORMAL", en = "NORMAL", fr = "NORMALE" },
    { "TRAINING_MAX", en = "MAX", fr = "MAX" },
    { "TRAINING_RECORD", en = "RECORD DUMMY", fr = "ENREGISTRER LE MANNEQUIN" },
    { "TRAINING_RECORDING", en = "PLAYER 2 MOVES THE DUMMY - START / ESC STOPS",
      fr = "LE JOUEUR 2 DIRIGE LE MANNEQUIN - START / \195\137CHAP ARR\195\138TE" },
    { "TRAINING_REPLAY", en = "PLAY RECORDING", fr = "REJOUER" },
    { "TRAINING_ONCE", en = "ONCE", fr = "UNE FOIS" },
    { "TRAINING_LOOP", en = "LOOP", fr = "EN BOUCLE" },
    { "TRAINING_RESET", en = "RESET POSITIONS", fr = "REPLACER" },
    { "TRAINING_EXIT", en = "EXIT TRAINING", fr = "QUITTER L'ENTRA\195\142NEMENT" },
    { "TRAINING_DAMAGE", en = "DAMAGE", fr = "D\195\137G\195\130TS" },
    { "TRAINING_COMBO_DAMAGE", en = "COMBO DAMAGE", fr = "D\195\137G\195\130TS DU COMBO" },
    { "TRAINING_COMBO", en = "COMBO", fr = "COMBO" },
    { "TRAINING_MAX_COMBO", en = "MAX COMBO", fr = "COMBO MAX" },
  },
}

-- The captions of the movies: trans_table.MOVIE.Contents.<scene>.Contents.<id>
-- holds a caption's texts by language code.
trans_table = {
  MOVIE = {
    Contents = {
      DEMO = {
        Contents = {
          BARS = { en = "Eight colour bars slide across the picture.",
                   fr = "Huit barres de couleur glissent sur l'image." },
          COUNTER = { en = "The counter shows the frame number.",
                      fr = "Le compteur indique le num\195\169ro de l'image." },
          SKIP = { en = "Press confirm to skip the movie.",
                   fr = "Appuyez sur valider pour passer le film." },
        },
      },
    },
  },
}

-- Flags of the message fonts by category: 1 asks for the bold face.
local FONT_FLAGS = { HUD = 1, RESULT = 1, MENU = 0 }

-- Every entry by id and by "CATEGORY/ID" path.
local by_id, by_path = {}, {}
for _, category in ipairs(CATEGORIES) do
  for _, entry in ipairs(category) do
    by_id[entry[1]] = entry
    by_path[category.name .. "/" .. entry[1]] = entry
  end
end

local function text_of(entry)
  return entry[selectorLanguage()] or entry.en
end

-- The text of a message id; an unknown id is shown as it is.
function convertMessageId(id)
  local entry = by_id[id]
  return entry and text_of(entry) or tostring(id)
end

function convertMessageIdFromPath(path)
  local entry = by_path[path]
  return entry and text_of(entry) or tostring(path)
end

-- Caption texts by their dotted path from the Translator table
-- ("Translator.trans_table.MOVIE.Contents.DEMO.Contents.BARS"); a path that
-- leads nowhere gives "".
function TranslatedStringFromPath(path)
  if type(path) ~= "string" then return "" end
  local node = { Translator = { trans_table = trans_table } }
  for key in path:gmatch("[^.]+") do
    if type(node) ~= "table" then return "" end
    node = node[key]
  end
  if type(node) ~= "table" then return "" end
  return text_of(node) or ""
end

-- The debug menu's walk over the messages.
function GetCategoryLength()
  return #CATEGORIES
end

function GetItemLength(category)
  local found = CATEGORIES[category + 1]
  return found and #found or 0
end

function IndexToPath(category, item)
  local found = CATEGORIES[category + 1]
  local entry = found and found[item + 1]
  return entry and (found.name .. "/" .. entry[1]) or nil
end

function MessageFontFlugFromPath(path)
  if type(path) ~= "string" then return 0 end
  for name, flag in pairs(FONT_FLAGS) do
    if path:sub(1, #name + 1) == name .. "/" then return flag end
  end
  return 0
end
