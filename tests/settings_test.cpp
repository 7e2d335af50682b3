// settings.xml lookup, typed reads with their defaults, and safe rewriting of XML documents.
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "NHelper.h"
#include "Platform.h"
#include "SettingsDocument.h"
#include "TestSupport.h"

using namespace orv;
using Section = SettingsDocument::Section;

TEST(SettingsLookup, ConfigFolderWinsAndIsUsedForSaving) {
    test::GameFolder game;
    game.writeSettings("NovelTitle=\"config\"");
    game.writeSettings("", "", /*inRoot=*/true);
    SettingsDocument doc;
    ASSERT_TRUE(doc.load());
    EXPECT_EQ(doc.getString(Section::Settings, "NovelTitle"), L"config");
    EXPECT_EQ(NHelper::rememberedSettingsPath(), L"Config/settings.xml");
    doc.setInt(Section::GameSettings, "sysBgmVolume", 33);
    ASSERT_TRUE(doc.save());
    EXPECT_NE(game.read("Config/settings.xml").find("sysBgmVolume=\"33\""), std::string::npos);
    EXPECT_EQ(game.read("settings.xml").find("sysBgmVolume"), std::string::npos);
    EXPECT_NE(test::debugLog(game).find("file:Config/settings.xml exists. fine. \n"), std::string::npos);
    EXPECT_TRUE(test::shownBoxes().empty());
}

TEST(SettingsLookup, RootDocumentWhenNoConfigFolder) {
    test::GameFolder game;
    game.writeSettings("NovelTitle=\"root\"", "", true);
    SettingsDocument doc;
    ASSERT_TRUE(doc.load());
    EXPECT_EQ(doc.getString(Section::Settings, "NovelTitle"), L"root");
    EXPECT_TRUE(test::shownBoxes().empty());
}

TEST(SettingsLookup, MissingEverywhereShowsOneBox) {
    test::GameFolder game;
    SettingsDocument doc;
    EXPECT_FALSE(doc.load());
    auto boxes = test::shownBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "Xml file (settings.xml) not found.\n");
    std::string log = test::debugLog(game);
    EXPECT_NE(log.find("Xml file (Config/settings.xml) not found.\n"), std::string::npos);
    EXPECT_NE(log.find("Xml file (settings.xml) not found.\n"), std::string::npos);
}

TEST(SettingsLookup, QuietLoadLogsButShowsNoBox) {
    test::GameFolder game;
    SettingsDocument doc;
    EXPECT_FALSE(doc.load(/*quiet=*/true));
    EXPECT_TRUE(test::shownBoxes().empty());
    EXPECT_NE(test::debugLog(game).find("Xml file (settings.xml) not found.\n"), std::string::npos);
}

TEST(SettingsLookup, LaterLoadsUseOnlyTheRememberedPath) {
    test::GameFolder game;
    game.writeSettings("NovelTitle=\"config\"");
    SettingsDocument first;
    ASSERT_TRUE(first.load());
    std::filesystem::remove(game.path() / "Config/settings.xml");
    game.writeSettings("NovelTitle=\"root\"", "", true);
    SettingsDocument second;
    EXPECT_FALSE(second.load());
}

TEST(SettingsDocument, TypedReadsAndDefaults) {
    test::GameFolder game;
    game.write("Config/settings.xml",
               "<Quillwick><Settings Width=\"1280\" Height=\"12abc\" disableDebugLog=\"true\" Bad=\"x\"/>"
               "<GameSettings sysBgmVolume=\"60\"/></Quillwick>");
    SettingsDocument doc;
    ASSERT_TRUE(doc.load());
    EXPECT_EQ(doc.getInt(Section::Settings, "Width"), 1280);
    EXPECT_EQ(doc.getInt(Section::Settings, "Height"), 12);
    EXPECT_EQ(doc.getInt(Section::Settings, "Bad"), 0);
    EXPECT_EQ(doc.getInt(Section::Settings, "Missing"), 0);
    EXPECT_TRUE(doc.getBool(Section::Settings, "disableDebugLog"));
    EXPECT_FALSE(doc.getBool(Section::Settings, "Icon"));
    EXPECT_EQ(doc.getString(Section::Settings, "Icon"), L"");
    // Only sysBgmVolume is given: the master volume reads as 0.
    EXPECT_EQ(doc.getInt(Section::GameSettings, "sysBgmVolume"), 60);
    EXPECT_EQ(doc.getInt(Section::GameSettings, "sysMasterVolume"), 0);
    // An integer that is not just a whole number is named with its value and what it reads as;
    // whole numbers and missing attributes say nothing.
    const std::string log = test::debugLog(game);
    EXPECT_NE(log.find("WARNING. settings.xml: Settings Height=\"12abc\" is not a whole number; it reads as 12 \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("WARNING. settings.xml: Settings Bad=\"x\" is not a whole number; it reads as 0 \n"),
              std::string::npos);
    EXPECT_EQ(test::countOf(log, "is not a whole number"), 2) << log;

    // A missing attribute can be appended empty and saved.
    EXPECT_FALSE(doc.has(Section::Settings, "Icon"));
    EXPECT_EQ(doc.getOrAppendString(Section::Settings, "Icon"), L"");
    EXPECT_TRUE(doc.has(Section::Settings, "Icon"));
    ASSERT_TRUE(doc.save());
    EXPECT_NE(game.read("Config/settings.xml").find("Icon=\"\""), std::string::npos);
}

TEST(SettingsDocument, MissingGameSettingsReadsZeros) {
    test::GameFolder game;
    game.write("Config/settings.xml", "<Quillwick><Settings/></Quillwick>");
    SettingsDocument doc;
    ASSERT_TRUE(doc.load());
    for (const char* name : {"sysWindowMode", "sysMasterVolume", "sysBgmVolume", "sysSfxVolume", "sysVoiceVolume",
                             "sysTextSpeed", "sysAutoSpeed", "sysAutoWait", "sysTextSkipMethod", "sysVoicePlayType"})
        EXPECT_EQ(doc.getInt(Section::GameSettings, name), 0) << name;
}

TEST(SettingsDocument, WriteGameSettingKeepsCommentsAndDeclaration) {
    test::GameFolder game;
    game.write("Config/settings.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- the author's note -->\n<Quillwick>\n"
               "\t<!-- window -->\n\t<Settings NovelTitle=\"ノベル\"/>\n\t<GameSettings sysBgmVolume=\"60\"/>\n"
               "\t<Extra keep=\"1\"/>\n</Quillwick>\n");
    ASSERT_TRUE(SettingsDocument::writeGameSetting("sysBgmVolume", 75));
    std::string xml = game.read("Config/settings.xml");
    EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u) << xml;
    EXPECT_EQ(test::countOf(xml, "<?xml"), 1);
    EXPECT_NE(xml.find("<!-- the author's note -->"), std::string::npos);
    EXPECT_NE(xml.find("<!-- window -->"), std::string::npos);
    EXPECT_NE(xml.find("<Extra keep=\"1\""), std::string::npos);
    EXPECT_NE(xml.find("sysBgmVolume=\"75\""), std::string::npos);
    EXPECT_NE(xml.find("NovelTitle=\"ノベル\""), std::string::npos);
    // No temporary files are left behind.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(game.path() / "Config")) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

// Documents are written as UTF-8; one that was Latin-1 or UTF-16 on disk keeps its text through
// any number of rewrites, and its declaration then says UTF-8.
TEST(SettingsDocument, RewritesKeepTheTextOfOtherEncodings) {
    auto utf16 = [](const std::u16string& text) {
        std::string bytes = "\xff\xfe";
        for (char16_t c : text) bytes += {static_cast<char>(c & 0xff), static_cast<char>(c >> 8)};
        return bytes;
    };
    struct Row {
        const char* what;
        std::string file;
        std::wstring title;
        std::string start = "<?xml version=\"1.0\" encoding=\"";  // how the rewritten file begins
    };
    const std::vector<Row> rows = {
        {"latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Quillwick><Settings NovelTitle=\"Caf\xe9\"/>"
                    "<GameSettings/></Quillwick>\n",
         L"Caf\u00e9"},
        {"utf-16", utf16(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Quillwick><Settings NovelTitle=\"\u65e5\u672c\"/>"
                         u"<GameSettings/></Quillwick>\n"),
         L"\u65e5\u672c"},
        {"utf-8 named in capitals", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quillwick><Settings NovelTitle=\"Caf\xc3\xa9\"/>"
                                    "<GameSettings/></Quillwick>\n",
         L"Caf\u00e9"},
        // Junk before the encoding makes it part of another attribute's name, but the encoding
        // is still what the next load goes by.
        {"latin-1 behind junk", "<?xml version=\"1.0\" \xff\xff" "encoding=\"ISO-8859-1\"?>\n<Quillwick>"
                                "<Settings NovelTitle=\"Caf\xe9\"/><GameSettings/></Quillwick>\n",
         L"Caf\u00e9", "\xEF\xBB\xBF<?xml version=\"1.0\" "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::GameFolder game;
        game.write("Config/settings.xml", row.file);
        for (int volume : {10, 20}) {
            ASSERT_TRUE(SettingsDocument::writeGameSetting("sysBgmVolume", volume));
            SettingsDocument doc;
            ASSERT_TRUE(doc.load());
            EXPECT_EQ(doc.getString(Section::Settings, "NovelTitle"), row.title);
            EXPECT_EQ(doc.getInt(Section::GameSettings, "sysBgmVolume"), volume);
        }
        const std::string xml = game.read("Config/settings.xml");
        EXPECT_EQ(xml.find("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), std::string::npos) << xml;
        EXPECT_EQ(xml.find("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"), std::string::npos) << xml;
        EXPECT_EQ(xml.rfind(row.start, 0), 0u) << xml;
        EXPECT_NE(xml.find(NHelper::ws2s(L"NovelTitle=\"" + row.title + L"\"")), std::string::npos) << xml;
    }
}

TEST(XmlDocuments, BrokenDocumentIsNeverWrittenBack) {
    test::GameFolder game;
    const std::string broken = "<Quillwick><Settings NovelTitle=\"x\"/><GameSettings sysBgmVolume=\"60\"";
    game.write("Config/settings.xml", broken);
    SettingsDocument doc;
    EXPECT_TRUE(doc.load());  // only a missing file fails to load
    EXPECT_FALSE(SettingsDocument::writeGameSetting("sysBgmVolume", 10));
    EXPECT_EQ(game.read("Config/settings.xml"), broken);
    std::string log = test::debugLog(game);
    EXPECT_NE(log.find("could not be parsed"), std::string::npos) << log;
    EXPECT_NE(log.find("Xml file (Config/settings.xml) could not be saved.\n"), std::string::npos);

    // A fresh document may still be written to another file.
    NHelper::XmlDocument fresh;
    fresh.append_child("Root");
    EXPECT_TRUE(NHelper::saveXml(fresh, L"SaveData-free.xml", true));
}

// A document that does not parse is reported where the author can find the fault: line and
// column (in characters), not a byte offset.
TEST(XmlDocuments, ParseErrorsNameLineAndColumn) {
    struct Row {
        const char* what;
        const char* file;
        const char* place;
    } rows[] = {
        {"attribute without quotes", "<Quillwick>\n\t<Settings Width=640/>\n</Quillwick>\n", "line 2, column 18"},
        {"after a line of non-ASCII text",
         "<Quillwick>\n<Settings NovelTitle=\"\xe6\x97\xa5\xe6\x9c\xac\"/>\n<GameSettings <//>\n</Quillwick>\n",
         "line 3, column 15"},
        {"with Windows line ends", "<Quillwick>\r\n<Settings/>\r\n</Other>\r\n", "line 3, column 3"},
        {"not XML at all", "Width=640\n", "line 2, column 1"},  // no element up to the end
    };
    test::GameFolder game;  // the process writes one debug.txt: each row reads what it added
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = test::debugLog(game).size();
        game.write("Config/settings.xml", row.file);
        SettingsDocument doc;
        EXPECT_TRUE(doc.load());
        const std::string log = test::debugLog(game).substr(before);
        EXPECT_NE(log.find(std::string("WARNING. Xml file (Config/settings.xml) could not be parsed: ")),
                  std::string::npos);
        EXPECT_NE(log.find(std::string(" at ") + row.place + ". It will not be written back.\n"), std::string::npos)
            << log;
        NHelper::resetSettingsLookup();
    }
}

// A document that is there but cannot be read (here a link to a file whose reads fail) is not
// replaced by a new one: a later start may read it again, with everything it holds.
TEST(XmlDocuments, UnreadableDocumentIsNeverWrittenOver) {
    test::GameFolder game;
    std::filesystem::create_directories(game.path() / "SaveData");
    std::filesystem::create_symlink("/proc/self/mem", game.path() / "SaveData/global0.xml");
    NHelper::XmlDocument doc;
    EXPECT_FALSE(NHelper::loadXml(doc, L"SaveData/global0.xml", true));
    NHelper::getOrAppendChild(doc, "ReadTracker");
    EXPECT_FALSE(NHelper::saveXml(doc, L"SaveData/global0.xml", true));
    EXPECT_TRUE(std::filesystem::is_symlink(game.path() / "SaveData/global0.xml"));
    EXPECT_NE(test::debugLog(game).find("WARNING. Xml file (SaveData/global0.xml) exists but could not be read. It "
                                        "will not be written back.\n"),
              std::string::npos);
}

TEST(XmlDocuments, FailedWriteLeavesTheOldFileIntact) {
    test::GameFolder game;
    const std::string original = "<Root old=\"1\"/>\n";
    game.write("doc.xml", original);
    NHelper::XmlDocument doc;
    pugi::xml_node root = doc.append_child("Root");
    root.append_attribute("big").set_value(std::string(200000, 'x').c_str());

    // Limit the size of files this process may write, so the write fails half-way.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved = NHelper::saveXml(doc, L"doc.xml", true);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved);
    EXPECT_EQ(game.read("doc.xml"), original);
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(game.path())) files += e.path().filename() != "debug.txt";
    EXPECT_EQ(files, 1);  // the temporary file is gone
    EXPECT_NE(test::debugLog(game).find("Xml file (doc.xml) could not be saved.\n"), std::string::npos);
}

// A rewrite that would put the very bytes back into the unchanged file is left out; any change,
// in the document or in the file on disk, is written at once.
TEST(XmlDocuments, OnlyAChangedDocumentIsWrittenAgain) {
    test::GameFolder game;
    game.write("SaveData/global0.xml", "<ReadTracker/>\n");
    const std::string path = (game.path() / "SaveData/global0.xml").string();
    auto inode = [&] { return platform::fileStamp(path).inode; };
    auto loadChangeSave = [](const char* value) {
        NHelper::XmlDocument doc;
        NHelper::loadXml(doc, L"SaveData/global0.xml", true);
        pugi::xml_node vars = NHelper::getOrAppendChild(doc, "GlobalVars");
        NHelper::getOrAppendAttribute(NHelper::getOrAppendChild(vars, "var"), "var_val").set_value(value);
        return NHelper::saveXml(doc, L"SaveData/global0.xml", true);
    };
    ASSERT_TRUE(loadChangeSave("1"));  // normalised and changed: written
    const auto first = inode();
    const std::string written = game.read("SaveData/global0.xml");
    EXPECT_NE(written.find("var_val=\"1\""), std::string::npos) << written;
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(loadChangeSave("1"));
    EXPECT_EQ(inode(), first) << "the same content is not written again";
    ASSERT_TRUE(loadChangeSave("2"));
    EXPECT_NE(inode(), first);
    EXPECT_NE(game.read("SaveData/global0.xml").find("var_val=\"2\""), std::string::npos);

    // One document object saved twice with the same content writes once.
    NHelper::XmlDocument doc;
    NHelper::loadXml(doc, L"SaveData/global0.xml", true);
    NHelper::getOrAppendChild(doc, "Extra");
    ASSERT_TRUE(NHelper::saveXml(doc, L"SaveData/global0.xml", true));
    const auto afterExtra = inode();
    ASSERT_TRUE(NHelper::saveXml(doc, L"SaveData/global0.xml", true));
    EXPECT_EQ(inode(), afterExtra);
    // The file changed on disk meanwhile (by hand, another program): the document is written
    // again although it is what it was.
    game.write("SaveData/global0.xml", "<Other/>\n");
    ASSERT_TRUE(NHelper::saveXml(doc, L"SaveData/global0.xml", true));
    EXPECT_NE(game.read("SaveData/global0.xml").find("<Extra"), std::string::npos);
    std::filesystem::remove(game.path() / "SaveData/global0.xml");
    ASSERT_TRUE(NHelper::saveXml(doc, L"SaveData/global0.xml", true));
    EXPECT_TRUE(game.exists("SaveData/global0.xml")) << "a file removed meanwhile is written again";
}

// Elements nested deeper than 64 levels make a damaged document: what lies near the top is read
// (the settings still apply), the rest is dropped, and the file is never written back (20,000
// levels would be rewritten with tab indentation as hundreds of megabytes).
TEST(XmlDocuments, DeeplyNestedDocumentsAreReadAsFarAsSaneAndNeverWritten) {
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<u>";
    for (int i = 0; i < 20000; ++i) deep += "</u>";
    auto nested = [](int levels) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<n>";
            close = "</n>" + close;
        }
        return open + close;
    };
    test::GameFolder game;
    const std::string settings = "<Quillwick><Settings NovelTitle=\"Deep\" Width=\"640\"/>"
                                 "<GameSettings sysBgmVolume=\"60\"/>" + deep + "</Quillwick>\n";
    game.write("Config/settings.xml", settings);
    SettingsDocument doc;
    ASSERT_TRUE(doc.load());
    EXPECT_EQ(doc.getString(Section::Settings, "NovelTitle"), L"Deep");
    EXPECT_EQ(doc.getInt(Section::GameSettings, "sysBgmVolume"), 60);
    EXPECT_FALSE(SettingsDocument::writeGameSetting("sysBgmVolume", 10));
    EXPECT_EQ(game.read("Config/settings.xml"), settings);
    const std::string log = test::debugLog(game);
    EXPECT_NE(log.find("WARNING. Xml file (Config/settings.xml) has elements nested deeper than 64 levels: it is "
                       "damaged. What lies deeper is not read, and it will not be written back.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(NHelper::saveXml) Config/settings.xml is damaged (nested too deep); the file on disk is "
                       "kept as it is.\n"),
              std::string::npos);

    // 64 levels is a document like any other (the document's element is level 1).
    game.write("SaveData/global0.xml", nested(64));
    NHelper::XmlDocument ok;
    NHelper::loadXml(ok, L"SaveData/global0.xml", true);
    NHelper::getOrAppendChild(ok, "GlobalVars");
    EXPECT_TRUE(NHelper::saveXml(ok, L"SaveData/global0.xml", true));
    game.write("SaveData/global0.xml", nested(65));
    NHelper::XmlDocument tooDeep;
    NHelper::loadXml(tooDeep, L"SaveData/global0.xml", true);
    NHelper::getOrAppendChild(tooDeep, "GlobalVars");
    EXPECT_FALSE(NHelper::saveXml(tooDeep, L"SaveData/global0.xml", true));
    EXPECT_EQ(game.read("SaveData/global0.xml"), nested(65));
}

TEST(XmlDocuments, ChildAndAttributeHelpers) {
    NHelper::XmlDocument doc;
    pugi::xml_node root = NHelper::getOrAppendChild(doc, "GlobalVars");
    EXPECT_EQ(NHelper::getOrAppendChild(doc, "GlobalVars"), root);
    pugi::xml_node a = NHelper::getOrAppendChildWithAttribute(root, "var", "var_name", "*a");
    EXPECT_EQ(NHelper::getOrAppendChildWithAttribute(root, "other", "var_name", "*a"), a);
    pugi::xml_node b = NHelper::getOrAppendChildWithAttribute(root, "var", "var_name", "*b");
    EXPECT_NE(a, b);
    EXPECT_EQ(std::distance(root.children().begin(), root.children().end()), 2);
    pugi::xml_attribute v = NHelper::getOrAppendAttribute(a, "var_val");
    v.set_value("1");
    EXPECT_STREQ(NHelper::getOrAppendAttribute(a, "var_val").value(), "1");
}
