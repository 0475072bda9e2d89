// The greeting font: its strip against the card's, its glyphs, and greetings
// in the languages it is drawn for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tinselby/card/card.h>
#include <tinselby/card/card_text.h>
#include <tinselby/card/greeting.h>
#include <tinselby/card/greeting_font.h>
#include <tinselby/card/scroller.h>
#include <tinselby/image/bitmap.h>
#include <tinselby/image/resource.h>
#include <tinselby/text/font.h>

namespace tinselby {

extern const ResourceTable programResourceTable;

namespace {

constexpr int CARD_GLYPHS = 48;

std::unique_ptr<BitmapFont> loadedFont(bool greeting)
{
    programModule = &programResourceTable;
    auto font = std::make_unique<BitmapFont>();
    if (greeting) {
        loadGreetingFont(*font, 16);
    } else {
        loadBitmapResource(163, font->surface, nullptr);
        std::strcpy(font->characters, CARD_CHARACTERS);
        font->spaceWidth = 16;
        buildGlyphTables(*font);
    }
    return font;
}

std::uint16_t pixel(const Surface& s, int x, int y)
{
    return s.pixels[static_cast<std::size_t>(y) * s.width + static_cast<std::size_t>(x)];
}

// The image of glyph g, rows 1 to the bottom, row by row.
std::vector<std::uint16_t> glyphImage(const BitmapFont& font, int g)
{
    std::vector<std::uint16_t> image;
    for (int y = 1; y < font.surface.height; ++y)
        for (int x = font.glyphOffset[g]; x < font.glyphOffset[g] + font.glyphWidth[g]; ++x)
            image.push_back(pixel(font.surface, x, y));
    return image;
}

TEST(GreetingFont, HoldsTheCardsGlyphsPixelForPixelOnTheSameBaseline)
{
    const auto card = loadedFont(false);
    const auto greeting = loadedFont(true);
    ASSERT_GT(greeting->surface.width, card->surface.width);
    ASSERT_EQ(greeting->surface.height, card->surface.height + GREETING_FONT_ROWS_ABOVE + 4);
    ASSERT_EQ(std::strncmp(GREETING_FONT_CHARACTERS, CARD_CHARACTERS, CARD_GLYPHS), 0);
    for (int code = 0; code < 256; ++code) {
        if (std::strchr(CARD_CHARACTERS, code) != nullptr || code == 0x1A) {
            EXPECT_EQ(greeting->glyphIndex[code], card->glyphIndex[code]) << "code " << code;
        }
    }
    for (int g = 0; g < CARD_GLYPHS; ++g) {
        ASSERT_EQ(greeting->glyphOffset[g], card->glyphOffset[g]) << "glyph " << g;
        ASSERT_EQ(greeting->glyphWidth[g], card->glyphWidth[g]) << "glyph " << g;
        for (int x = card->glyphOffset[g]; x < card->glyphOffset[g] + card->glyphWidth[g]; ++x)
            for (int y = 1; y < greeting->surface.height; ++y) {
                const int cardY = y - GREETING_FONT_ROWS_ABOVE;
                const std::uint16_t expected =
                    cardY >= 1 && cardY < card->surface.height ? pixel(card->surface, x, cardY) : COLOUR_KEY;
                ASSERT_EQ(pixel(greeting->surface, x, y), expected) << "glyph " << g << " at " << x << "," << y;
            }
    }
}

TEST(GreetingFont, EveryGlyphHasAWidthAndAnImageOfItsOwn)
{
    const auto font = loadedFont(true);
    ASSERT_EQ(std::strlen(GREETING_FONT_CHARACTERS), static_cast<std::size_t>(GREETING_FONT_GLYPHS));
    std::vector<std::vector<std::uint16_t>> images;
    for (int i = 0; i < GREETING_FONT_GLYPHS; ++i) {
        const unsigned char byte = static_cast<unsigned char>(GREETING_FONT_CHARACTERS[i]);
        // Each byte names its own glyph, and no byte is one the mapping keeps
        // for something else.
        ASSERT_EQ(font->glyphIndex[byte], i) << "byte " << int{byte};
        EXPECT_NE(byte, ' ');
        EXPECT_NE(byte, static_cast<unsigned char>(UNKNOWN_CHARACTER));
        EXPECT_FALSE(byte >= 'a' && byte <= 'z');
        ASSERT_GT(font->glyphWidth[i], 0) << "glyph " << i;
        images.push_back(glyphImage(*font, i));
        bool inked = false;
        for (std::uint16_t p : images.back())
            inked = inked || p != COLOUR_KEY;
        EXPECT_TRUE(inked) << "glyph " << i << " is empty";
    }
    for (int i = 0; i < GREETING_FONT_GLYPHS; ++i)
        for (int j = i + 1; j < GREETING_FONT_GLYPHS; ++j)
            EXPECT_NE(images[static_cast<std::size_t>(i)], images[static_cast<std::size_t>(j)])
                << "glyphs " << i << " and " << j << " look alike";
}

TEST(GreetingFont, EveryByteTheTableGivesDrawsAGlyphOfItsOwn)
{
    const auto font = loadedFont(true);
    int mapped = 0;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        const unsigned char byte = greetingFontByte(c);
        if (byte == 0 || byte == ' ')
            continue;
        ++mapped;
        const int g = font->glyphIndex[byte];
        ASSERT_NE(g, DEFAULT_GLYPH) << std::hex << static_cast<unsigned>(c);
        ASSERT_GT(font->glyphWidth[g], 0) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_GT(mapped, 500);  // both cases of about 250 letters and signs, and their decompositions
    for (char32_t c = 0; c < 0x80; ++c)
        EXPECT_EQ(greetingFontByte(c), 0) << "ASCII is mapped by its own rule";
}

// Decodes well-formed UTF-8 into code points.
std::vector<char32_t> codePoints(const std::string& utf8)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

TEST(GreetingFont, LowerAndUpperCaseGiveTheSameBytes)
{
    // Letter for letter: the capitals the card's strip lacks, the letters
    // whose capitals it shares with another script, and their lower case.
    const struct {
        const char* script;
        std::string upper;
        std::string lower;
    } cases[] = {
        {"Latin-1", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŸ", "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþÿ"},
        {"Latin Extended", "ŒĀĂĄĆĈĊČĎĐĒĖĘĚĜĞĠĢĤĦĪĮĴĶĹĻĽŁŃŅŇŐŔŘŚŜŞŠŢŤŪŬŮŰŲŴŶŹŻŽȘȚẀẂẄỲ",
         "œāăąćĉċčďđēėęěĝğġģĥħīįĵķĺļľłńņňőŕřśŝşšţťūŭůűųŵŷźżžșțẁẃẅỳ"},
        {"sharp s, dotless i and i", "ẞII", "ßıi"},
        {"Greek", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩΪΫΣ", "αβγδεζηθικλμνξοπρστυφχψωϊϋς"},
        {"Greek capitals drop the accents", "ΑΕΗΙΟΥΩΪΫ", "άέήίόύώΐΰ"},
        {"Greek accented capitals too", "ΑΕΗΙΟΥΩ", "ΆΈΉΊΌΎΏ"},
        {"Cyrillic", "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ", "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
        {"Cyrillic of the other languages", "ЄІЇҐЎЂЈЉЊЋЏЃЅЌЍЀ", "єіїґўђјљњћџѓѕќѝѐ"},
    };
    for (const auto& c : cases) {
        const GreetingMapping upper = mapGreetingText(c.upper), lower = mapGreetingText(c.lower);
        EXPECT_TRUE(upper.unknownCharacters.empty()) << c.script << ": " << describeUnknownCharacters(upper);
        EXPECT_TRUE(lower.unknownCharacters.empty()) << c.script << ": " << describeUnknownCharacters(lower);
        ASSERT_EQ(upper.bytes.size(), codePoints(c.upper).size()) << c.script;
        const std::vector<char32_t> letters = codePoints(c.lower);
        ASSERT_EQ(lower.bytes.size(), letters.size()) << c.script;
        for (std::size_t i = 0; i < letters.size(); ++i) {
            // ASCII i keeps its own byte, which draws the I glyph.
            const char expected = letters[i] == 'i' ? 'i' : upper.bytes[i];
            EXPECT_EQ(lower.bytes[i], expected) << c.script << ", letter " << i << " U+" << std::hex
                                                 << static_cast<unsigned>(letters[i]);
        }
    }
}

// Where each glyph of `bytes` stands on the screen, and which, for a text
// drawn by the scroller `scroll` pixels along: what tells two texts apart.
std::vector<std::uint16_t> frameOf(const BitmapFont& font, const std::string& bytes, int scroll)
{
    Surface screen;
    screen.resize(176, 220);
    screen.fill(0);
    resetScroller();
    keyColour = COLOUR_KEY;
    scrollX = -scroll;
    drawWaveText(screen, font, bytes.c_str(), 160 - GREETING_FONT_ROWS_ABOVE);
    return std::vector<std::uint16_t>(screen.pixels, screen.pixels + 176 * 220);
}

TEST(GreetingFont, GreetingsInTheCardsLanguagesMapWithoutTheDefaultGlyph)
{
    // Each greeting beside itself with its letters' marks left off (or a
    // plain letter for one that has none): the same number of characters.
    const struct {
        const char* language;
        std::string greeting;
        std::string plain;
    } cases[] = {
        {"German", "Fröhliche Weihnachten, Jürgen! Grüße – Zoë", "Frohliche Weihnachten, Jurgen! Gruse – Zoe"},
        {"French", "Joyeux Noël, François ! « Bonne année » à Zoé", "Joyeux Noel, Francois ! « Bonne annee » a Zoe"},
        {"Spanish", "¡Feliz Navidad, señor Muñoz! ¿Qué tal?", "¡Feliz Navidad, senor Munoz! ¿Que tal?"},
        {"Portuguese", "Feliz Natal, João! Boas festas às crianças", "Feliz Natal, Joao! Boas festas as criancas"},
        {"Italian", "Buon Natale, Niccolò! Felicità, perché no?", "Buon Natale, Niccolo! Felicita, perche no?"},
        {"Dutch", "Prettige kerstdagen, Anaïs! Ideeën voor één", "Prettige kerstdagen, Anais! Ideeen voor een"},
        {"Danish", "Glædelig jul, Søren! På gensyn", "Gladelig jul, Soren! Pa gensyn"},
        {"Swedish", "God jul, Åsa! Gott nytt år önskar Björn", "God jul, Asa! Gott nytt ar onskar Bjorn"},
        {"Finnish", "Hyvää joulua, Väinö! Šakki ja Žanna", "Hyvaa joulua, Vaino! Sakki ja Zanna"},
        {"Estonian", "Häid jõule, Õie! Tšempion Müür", "Haid joule, Oie! Tsempion Muur"},
        {"Latvian", "Priecīgus Ziemassvētkus, Jānis! Ģimene, ķēniņš, ļoti", "Priecigus Ziemassvetkus, Janis! Gimene, kenins, loti"},
        {"Lithuanian", "Linksmų Kalėdų, Žygimantai! Ąžuolas į šventę", "Linksmu Kaledu, Zygimantai! Azuolas i svente"},
        {"Polish", "Wesołych Świąt, Łukasz! Żółć źdźbła, Ćma", "Wesolych Swiat, Lukasz! Zolc zdzbla, Cma"},
        {"Czech", "Veselé Vánoce, Jiří! Příliš žluťoučký kůň, Ďas Ěš", "Vesele Vanoce, Jiri! Prilis zlutoucky kun, Das Es"},
        {"Slovak", "Veselé Vianoce, Ľubomír! Ďakujem za dlhý Ŕ a Ĺ, ôsmy", "Vesele Vianoce, Lubomir! Dakujem za dlhy R a L, osmy"},
        {"Slovenian", "Vesel božič, Nataša! Čestitke", "Vesel bozic, Natasa! Cestitke"},
        {"Croatian", "Sretan Božić, Đurđa! Čestitam", "Sretan Bozic, Durda! Cestitam"},
        {"Hungarian", "Boldog karácsonyt, Ödön! Őszinte üdvözlet, Űr", "Boldog karacsonyt, Odon! Oszinte udvozlet, Ur"},
        {"Romanian", "Crăciun fericit, Ștefan! Țară, încă, mâine; Şi Ţ", "Craciun fericit, Stefan! Tara, inca, maine; Si T"},
        {"Maltese", "Il-Milied it-tajjeb, Ġorġ! Ħafna żmien, ċar", "Il-Milied it-tajjeb, Gorg! Hafna zmien, car"},
        {"Irish", "Nollaig shona, Seán! Athbhliain faoi mhaise, Áine", "Nollaig shona, Sean! Athbhliain faoi mhaise, Aine"},
        {"Norwegian", "God jul, Åse! Hilsen fra Ørjan og Kjærsti", "God jul, Ase! Hilsen fra Orjan og Kjarsti"},
        {"Icelandic", "Gleðileg jól, Þórður! Farsælt komandi ár", "Gledileg jol, Pordur! Farsalt komandi ar"},
        {"Faroese", "Gleðilig jól, Jógvan! Gott nýggjár", "Gledilig jol, Jogvan! Gott nyggjar"},
        {"Turkish", "Mutlu yıllar, Ayşe! İyi bayramlar, Çağrı Öztürk", "Mutlu yıllar, Ayse! Iyi bayramlar, Cagrı Ozturk"},
        {"Albanian", "Gëzuar Krishtlindjet, Çelë! Urime", "Gezuar Krishtlindjet, Cele! Urime"},
        {"Catalan", "Bon Nadal, Núria! Col·legi, feliç any, l'àvia", "Bon Nadal, Nuria! Col·legi, felic any, l'avia"},
        {"Basque", "Eguberri on, Iñaki! Urte berri on", "Eguberri on, Inaki! Urte berri on"},
        {"Galician", "Bo Nadal, Antía! Aninovo feliz, María", "Bo Nadal, Antia! Aninovo feliz, Maria"},
        {"Welsh", "Nadolig Llawen, Siân! Dŵr a Ŷ, ẁ ẃ ẅ ỳ", "Nadolig Llawen, Sian! Dwr a Y, w w w y"},
        {"Esperanto", "Ĝojan Kristnaskon, Ĉefo! Ŝi ĵus aŭdis ĥoron", "Gojan Kristnaskon, Cefo! Si jus audis horon"},
        {"Greek", "Καλά Χριστούγεννα, Γιώργο! Καλή χρονιά· προϋπόθεση", "Καλα Χριστουγεννα, Γιωργο! Καλη χρονια· προυποθεση"},
        {"Russian", "С Рождеством, Юлия! С Новым годом, Алёша и Йошкар-Ола", "С Рождеством, Юлия! С Новым годом, Алеша и Иошкар-Ола"},
        {"Ukrainian", "Веселого Різдва, Олесю! Їжачок, ґанок, Євген", "Веселого Різдва, Олесю! Іжачок, ганок, Евген"},
        {"Belarusian", "Вясёлых Калядаў, Янка! Шчаслівага Новага году", "Вяселых Калядау, Янка! Шчаслівага Новага году"},
        {"Bulgarian", "Весела Коледа, Йордан! Честита Нова година и на нея ѝ", "Весела Коледа, Иордан! Честита Нова година и на нея и"},
        {"Serbian", "Срећан Божић, Ђорђе! Љубав и њежност, Џеки, Јована", "Сретан Божит, Дорде! Лубав и нежност, Цеки, Јована"},
        {"Macedonian", "Среќен Божиќ, Ѓорѓи! Ѕвезда, Ѝ", "Срекен Божик, Горги! Звезда, И"},
        {"signs and pictures", "„Ho“ ”ho” ‚ho‘ — 5 € + 3 £ = 8 $ @ 100 % * # ~ … ♥ ★ ❄ ☃ ♪", "\"Ho\" \"ho\" 'ho' - 5 E + 3 L = 8 S @ 100 % * # - . v * * 8 d"},
    };
    const auto font = loadedFont(true);
    for (const auto& c : cases) {
        const GreetingMapping greeting = mapGreetingText(c.greeting), plain = mapGreetingText(c.plain);
        ASSERT_EQ(greeting.status, GreetingStatus::Ok) << c.language;
        EXPECT_TRUE(greeting.unknownCharacters.empty()) << c.language << ": " << describeUnknownCharacters(greeting);
        EXPECT_EQ(greeting.bytes.find(UNKNOWN_CHARACTER), std::string::npos) << c.language;
        ASSERT_EQ(greeting.bytes.size(), codePoints(c.greeting).size()) << c.language << ": one byte a character";
        ASSERT_EQ(plain.bytes.size(), greeting.bytes.size()) << c.language;
        // The letters with marks draw glyphs of their own: the text's frames
        // differ from the plain text's somewhere along it.
        int differing = 0;
        for (std::size_t i = 0; i < greeting.bytes.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(greeting.bytes[i]);
            EXPECT_TRUE(b == ' ' || b == '-' || font->glyphIndex[b] != DEFAULT_GLYPH) << c.language << " at " << i;
            if (font->glyphIndex[b] != font->glyphIndex[static_cast<unsigned char>(plain.bytes[i])])
                ++differing;
        }
        EXPECT_GT(differing, 0) << c.language;
        bool framesDiffer = false;
        for (int scroll = 0; scroll < 240 + 30 * static_cast<int>(greeting.bytes.size()) && !framesDiffer; scroll += 120)
            framesDiffer = frameOf(*font, greeting.bytes, scroll) != frameOf(*font, plain.bytes, scroll);
        EXPECT_TRUE(framesDiffer) << c.language;
    }
    resetScroller();
}

TEST(GreetingFont, ALetterOutsideDrawsAsTheNearestLetterItsDecompositionGives)
{
    const struct {
        const char* name;
        std::string input;
        std::string like;  // what it draws as
    } cases[] = {
        {"Vietnamese e with circumflex and dot below", "ệ", "Ê"},
        {"Vietnamese a with breve and hook", "ẳ", "Ă"},
        {"a with caron", "ǎ", "A"},
        {"angstrom sign", "Å", "Å"},
        {"Greek question mark", "\xCD\xBE", ";"},
        {"Greek ano teleia", "\xCE\x87", "·"},
        {"polytonic Greek", "ἄ", "Α"},
        {"no-break space", "a\xC2\xA0" "b", "a b"},
        {"narrow no-break space", "a\xE2\x80\xAF!", "a !"},
    };
    for (const auto& c : cases) {
        const GreetingMapping m = mapGreetingText(c.input);
        EXPECT_TRUE(m.unknownCharacters.empty()) << c.name << ": " << describeUnknownCharacters(m);
        EXPECT_EQ(m.bytes, mapGreetingText(c.like).bytes) << c.name;
    }
    // Only spaces, of whatever kind, are nothing to show.
    EXPECT_EQ(mapGreetingText("\xC2\xA0\xE2\x80\x89").status, GreetingStatus::Empty);
}

TEST(GreetingFont, RefusingATextOfDistinctUnknownCharactersReadsEachOnce)
{
    // 1 MiB of distinct characters no font has (CJK and beyond): every one
    // reported once, in order, the text refused for its length.
    std::string text;
    std::vector<char32_t> expected;
    for (char32_t c = 0x20000; text.size() < (1u << 20); ++c) {
        text += encodeUtf8(c);
        expected.push_back(c);
    }
    const GreetingMapping m = mapGreetingText(text);
    EXPECT_EQ(m.status, GreetingStatus::TooLong);
    EXPECT_EQ(m.unknownCharacters, expected);
    EXPECT_EQ(m.bytes, std::string(expected.size(), UNKNOWN_CHARACTER));
}

} // namespace

} // namespace tinselby
