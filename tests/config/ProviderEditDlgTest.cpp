// The provider dialog: each field's check and message in control order, the
// focus on a refused field, the enabling of the auto-select fields and the
// choice handler, the dial-up connection list, the connection security list and
// the port it suggests, and the record going in and out.
#include "config/CProviderEditDlg.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/UiDriver.h"
#include "res/SetupResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/config/DialogDriver.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProviderRecords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using testproviders::ExpectSameProvider;
using testproviders::ProviderRecord;

Provider ValidRecord() {
    return ProviderRecord("Example").Server("mail.example.com").Port(25).Scope(1);
}

struct FieldCase {
    const char* name;
    int field;
    std::string text;
    std::string message; // empty: accepted
};

std::string Str(UINT id) {
    return LoadResourceString(id);
}

// The record field a dialog field goes to, as text.
std::string FieldOf(const Provider& p, int field) {
    switch (field) {
    case res::IDC_EDIT_NAME:
        return p.name;
    case res::IDC_EDIT_SERVER:
        return p.server;
    case res::IDC_EDIT_PORT:
        return std::to_string(p.port);
    case res::IDC_EDIT_DOMAIN:
        return p.domain;
    case res::IDC_EDIT_NETBLOCK:
        return p.netblock;
    case res::IDC_EDIT_BLOCK_SIZE:
        return std::to_string(p.netblockSize);
    default:
        return "?";
    }
}

CComboBox* ComboIn(HWND dlg, int id) {
    return static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, id)));
}

// The entries of a combo, and the text of the chosen one ("" for none).
std::vector<std::string> Entries(HWND dlg, int id) {
    std::vector<std::string> entries;
    CComboBox* combo = ComboIn(dlg, id);
    for (int i = 0; combo && i < combo->GetCount(); ++i)
        entries.push_back(combo->GetLBText(i));
    return entries;
}

std::string Chosen(HWND dlg, int id) {
    CComboBox* combo = ComboIn(dlg, id);
    return !combo || combo->GetCurSel() == CB_ERR ? "" : combo->GetLBText(combo->GetCurSel());
}

std::vector<FieldCase> FieldCases() {
    using namespace res;
    const std::string label63(63, 'a');
    return {
        {"empty name", IDC_EDIT_NAME, "", Str(IDS_MISSING_PROVIDER_NAME)},
        {"name of one blank", IDC_EDIT_NAME, " ", ""},
        {"name of 199 characters", IDC_EDIT_NAME, std::string(199, 'n'), ""},
        {"name with a backslash", IDC_EDIT_NAME, "Home\\Work",
         CProviderEditDlg::kNameWithBackslash},
        {"name with other punctuation", IDC_EDIT_NAME, "Home/Work (2nd) & co.", ""},
        {"server host name", IDC_EDIT_SERVER, "mail.example.com", ""},
        {"server single label", IDC_EDIT_SERVER, "localhost", ""},
        {"server with hyphen and digits", IDC_EDIT_SERVER, "smtp-2.isp9.net", ""},
        {"server with underscore", IDC_EDIT_SERVER, "mail_server.example.com",
         Str(IDS_INVALID_HOSTNAME)},
        {"server ending in a dot", IDC_EDIT_SERVER, "mail.example.com.", Str(IDS_INVALID_HOSTNAME)},
        {"server starting with a dot", IDC_EDIT_SERVER, ".example.com", Str(IDS_INVALID_HOSTNAME)},
        {"server with two dots in a row", IDC_EDIT_SERVER, "mail..example.com",
         Str(IDS_INVALID_HOSTNAME)},
        {"server with a blank", IDC_EDIT_SERVER, "mail example", Str(IDS_INVALID_HOSTNAME)},
        {"empty server", IDC_EDIT_SERVER, "", Str(IDS_INVALID_HOSTNAME)},
        {"server of 199 characters", IDC_EDIT_SERVER,
         label63 + "." + label63 + "." + label63 + "." + std::string(7, 'b'), ""},
        {"IPv6 server", IDC_EDIT_SERVER, "2001:db8::25", ""},
        {"IPv6 server in brackets", IDC_EDIT_SERVER, "[2001:db8::25]", ""},
        {"IPv6 loopback server", IDC_EDIT_SERVER, "::1", ""},
        {"link-local IPv6 server with its interface", IDC_EDIT_SERVER, "fe80::25%eth0", ""},
        {"IPv4-mapped IPv6 server", IDC_EDIT_SERVER, "::ffff:192.0.2.25", ""},
        {"IPv6 server with nine groups", IDC_EDIT_SERVER, "1:2:3:4:5:6:7:8:9",
         Str(IDS_INVALID_HOSTNAME)},
        {"IPv6 server with a single trailing colon", IDC_EDIT_SERVER,
         "2001:db8::25:", Str(IDS_INVALID_HOSTNAME)},
        {"name in brackets", IDC_EDIT_SERVER, "[mail.example.com]", Str(IDS_INVALID_HOSTNAME)},
        {"IPv6 server with an open bracket", IDC_EDIT_SERVER, "[2001:db8::25",
         Str(IDS_INVALID_HOSTNAME)},
        {"port 25", IDC_EDIT_PORT, "25", ""},
        {"port 1", IDC_EDIT_PORT, "1", ""},
        {"port 65535", IDC_EDIT_PORT, "65535", ""},
        {"port 0", IDC_EDIT_PORT, "0", OutOfRangeMessage(1, 65535)},
        {"port 65536", IDC_EDIT_PORT, "65536", OutOfRangeMessage(1, 65535)},
        {"port not a number", IDC_EDIT_PORT, "smtp", NotANumberMessage()},
        {"port negative", IDC_EDIT_PORT, "-25", NotANumberMessage()},
        {"empty port", IDC_EDIT_PORT, "", NotANumberMessage()},
        {"empty domain", IDC_EDIT_DOMAIN, "", ""},
        {"domain", IDC_EDIT_DOMAIN, "example.com", ""},
        {"subdomain", IDC_EDIT_DOMAIN, "dialup.example.com", ""},
        // The dial-up connection rule is chosen: the domain is checked all the same.
        {"domain with a leading dot", IDC_EDIT_DOMAIN, ".example.com", Str(IDS_INVALID_DOMAIN)},
        {"domain with a slash", IDC_EDIT_DOMAIN, "example.com/24", Str(IDS_INVALID_DOMAIN)},
        {"empty network block", IDC_EDIT_NETBLOCK, "", ""},
        {"network block", IDC_EDIT_NETBLOCK, "10.0.0.0", ""},
        {"network block with large numbers", IDC_EDIT_NETBLOCK, "999.1000.0.12345", ""},
        {"network block of three numbers", IDC_EDIT_NETBLOCK, "192.168.1",
         Str(IDS_INVALID_NETBLOCK)},
        {"network block with a prefix length", IDC_EDIT_NETBLOCK, "10.0.0.0/8",
         Str(IDS_INVALID_NETBLOCK)},
        {"network block of five numbers", IDC_EDIT_NETBLOCK, "10.0.0.0.0",
         Str(IDS_INVALID_NETBLOCK)},
        {"block size 1", IDC_EDIT_BLOCK_SIZE, "1", ""},
        {"block size 32", IDC_EDIT_BLOCK_SIZE, "32", ""},
        {"block size 0, every address", IDC_EDIT_BLOCK_SIZE, "0", ""},
        {"block size 33", IDC_EDIT_BLOCK_SIZE, "33", OutOfRangeMessage(0, 32)},
        {"IPv6 network block", IDC_EDIT_NETBLOCK, "2001:db8:10::", ""},
        {"IPv6 network block in full", IDC_EDIT_NETBLOCK, "2001:db8:10:0:0:0:0:0", ""},
        {"IPv6 network block with its length", IDC_EDIT_NETBLOCK, "2001:db8:10::/48",
         Str(IDS_INVALID_NETBLOCK6)},
        {"IPv6 network block with an interface", IDC_EDIT_NETBLOCK, "fe80::%eth0",
         Str(IDS_INVALID_NETBLOCK6)},
        {"IPv6 network block with two gaps", IDC_EDIT_NETBLOCK,
         "2001::10::", Str(IDS_INVALID_NETBLOCK6)},
        {"IPv6 network block with a group too long", IDC_EDIT_NETBLOCK,
         "2001:db8:12345::", Str(IDS_INVALID_NETBLOCK6)},
        {"empty block size", IDC_EDIT_BLOCK_SIZE, "", NotANumberMessage()},
    };
}

// Each field's accepted and refused values: an accepted one closes the dialog
// with OK and comes back in the record; a refused one shows its message with
// the exclamation icon, keeps the dialog open and puts the focus on the field
// with its text selected.
TEST(ProviderEditDialog, ChecksEachFieldWithItsMessageAndFocus) {
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.name);
        MessageBoxAnswerer boxes;
        CProviderEditDlg dialog;
        dialog.SetProvider(ValidRecord());
        bool stayedOpen = false, focused = false, selected = false;
        drive::OnNextModal([&](HWND dlg) {
            drive::SetText(dlg, c.field, c.text);
            drive::Click(dlg, IDOK);
            if (ui::driver::ModalWindow() != dlg)
                return; // closed
            stayedOpen = true;
            focused = drive::HasFocus(dlg, c.field);
            selected = drive::IsAllSelected(dlg, c.field);
            drive::Click(dlg, IDCANCEL);
        });
        const int result = dialog.DoModal();
        if (c.message.empty()) {
            EXPECT_EQ(IDOK, result);
            EXPECT_EQ(0u, boxes.Count());
            EXPECT_EQ(c.text, FieldOf(dialog.GetProvider(), c.field));
        } else {
            EXPECT_EQ(IDCANCEL, result);
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(focused);
            EXPECT_TRUE(selected);
            ASSERT_EQ(1u, boxes.Count());
            EXPECT_EQ(c.message, boxes.Boxes()[0].text);
            EXPECT_EQ(MB_ICONEXCLAMATION, boxes.Boxes()[0].style & MB_ICONMASK);
        }
    }
}

// The size field's range follows the block's family: up to 32 bits for an
// IPv4 block, up to 128 for an IPv6 one.
TEST(ProviderEditDialog, TheBlockSizeRangeFollowsTheBlocksFamily) {
    const struct {
        const char* name;
        const char* block;
        const char* size;
        std::string message; // empty: accepted
    } cases[] = {
        {"IPv6 block of 128", "2001:db8:10::1", "128", ""},
        {"IPv6 block of 48", "2001:db8:10::", "48", ""},
        {"IPv6 block of 0", "::", "0", ""},
        {"IPv6 block of 129", "2001:db8:10::", "129", OutOfRangeMessage(0, 128)},
        {"IPv4 block of 33", "10.0.0.0", "33", OutOfRangeMessage(0, 32)},
        {"no block, 33", "", "33", OutOfRangeMessage(0, 32)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxAnswerer boxes;
        CProviderEditDlg dialog;
        dialog.SetProvider(ValidRecord());
        drive::OnNextModal([&](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_NETBLOCK, c.block);
            drive::SetText(dlg, res::IDC_EDIT_BLOCK_SIZE, c.size);
            drive::Click(dlg, IDOK);
            if (ui::driver::ModalWindow() == dlg)
                drive::Click(dlg, IDCANCEL);
        });
        const int result = dialog.DoModal();
        if (c.message.empty()) {
            EXPECT_EQ(IDOK, result);
            EXPECT_EQ(c.block, dialog.GetProvider().netblock);
            EXPECT_EQ(c.size, std::to_string(dialog.GetProvider().netblockSize));
        } else {
            EXPECT_EQ(IDCANCEL, result);
            ASSERT_EQ(1u, boxes.Count());
            EXPECT_EQ(c.message, boxes.Boxes()[0].text);
        }
    }
}

// The store reads back at most 199 characters: a text field never gives more.
// Typing a 200th character is either not taken or refused at OK with the
// framework's length message.
TEST(ProviderEditDialog, TextFieldsGiveAtMost199Characters) {
    const std::string label63(63, 'a');
    const std::string host199 = label63 + "." + label63 + "." + label63 + "." + std::string(7, 'b');
    for (int field : {res::IDC_EDIT_NAME, res::IDC_EDIT_SERVER, res::IDC_EDIT_DOMAIN}) {
        SCOPED_TRACE(field);
        MessageBoxAnswerer boxes;
        CProviderEditDlg dialog;
        dialog.SetProvider(ValidRecord());
        drive::OnNextModal([&](HWND dlg) {
            drive::SetText(dlg, field, host199);
            auto* edit = static_cast<CEdit*>(CWnd::FromHandle(drive::Control(dlg, field)));
            edit->SetSel(199, 199);
            edit->ReplaceSel("b"); // the 200th character, typed
            drive::Click(dlg, IDOK);
            if (ui::driver::ModalWindow() == dlg)
                drive::Click(dlg, IDCANCEL);
        });
        if (dialog.DoModal() == IDOK) {
            EXPECT_EQ(host199, FieldOf(dialog.GetProvider(), field));
            EXPECT_EQ(0u, boxes.Count());
        } else {
            ASSERT_EQ(1u, boxes.Count());
            EXPECT_EQ("Please enter no more than 199 characters.", boxes.Boxes()[0].text);
        }
    }
}

// With every field wrong, only the first in control order is reported; once
// it is mended the next one is.
TEST(ProviderEditDialog, ReportsOnlyTheFirstInvalidFieldInControlOrder) {
    MessageBoxAnswerer boxes;
    CProviderEditDlg dialog;
    Provider bad = ValidRecord();
    bad.name = "";
    bad.server = "bad_host";
    bad.port = 0;
    bad.domain = "-.";
    bad.netblock = "1.2.3";
    bad.netblockSize = 40;
    dialog.SetProvider(bad);
    std::vector<std::size_t> counts;
    drive::OnNextModal([&](HWND dlg) {
        drive::Click(dlg, IDOK);
        counts.push_back(boxes.Count());
        drive::SetText(dlg, res::IDC_EDIT_NAME, "Name");
        drive::Click(dlg, IDOK);
        counts.push_back(boxes.Count());
        drive::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ((std::vector<std::size_t>{1, 2}), counts);
    ASSERT_EQ(2u, boxes.Count());
    EXPECT_EQ(Str(IDS_MISSING_PROVIDER_NAME), boxes.Boxes()[0].text);
    EXPECT_EQ(Str(IDS_INVALID_HOSTNAME), boxes.Boxes()[1].text);
}

// A stored record may hold a malformed domain under the dial-up connection
// rule, whose domain field is disabled. The refused field becomes editable, so
// the user can mend it and close with OK; the rule's enabling then holds again.
TEST(ProviderEditDialog, RefusedFieldOfTheOtherRuleCanBeMended) {
    MessageBoxAnswerer boxes;
    Provider stored = ValidRecord();
    stored.domain = "bad domain";
    CProviderEditDlg dialog;
    dialog.SetProvider(stored);
    bool editable = false, comboAfter = false, domainAfter = true;
    drive::OnNextModal([&](HWND dlg) {
        drive::Click(dlg, IDOK);
        editable = drive::IsEnabled(dlg, res::IDC_EDIT_DOMAIN) &&
                   drive::HasFocus(dlg, res::IDC_EDIT_DOMAIN);
        drive::SetText(dlg, res::IDC_EDIT_DOMAIN, "example.com");
        drive::Click(dlg, res::IDC_RULE_DIALUP);
        comboAfter = drive::IsEnabled(dlg, res::IDC_DUN_COMBO);
        domainAfter = drive::IsEnabled(dlg, res::IDC_EDIT_DOMAIN);
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(Str(IDS_INVALID_DOMAIN), boxes.Boxes()[0].text);
    EXPECT_TRUE(editable);
    EXPECT_TRUE(comboAfter);
    EXPECT_FALSE(domainAfter);
    EXPECT_EQ("example.com", dialog.GetProvider().domain);
}

struct Enabling {
    bool combo, domainLabel, domain, blockLabel, block, size;
};

Enabling EnablingOf(HWND dlg) {
    using namespace res;
    return {drive::IsEnabled(dlg, IDC_DUN_COMBO),     drive::IsEnabled(dlg, IDC_DOMAIN_LABEL),
            drive::IsEnabled(dlg, IDC_EDIT_DOMAIN),   drive::IsEnabled(dlg, IDC_NETBLOCK_LABEL),
            drive::IsEnabled(dlg, IDC_EDIT_NETBLOCK), drive::IsEnabled(dlg, IDC_EDIT_BLOCK_SIZE)};
}

void ExpectDialUpRule(HWND dlg) {
    const Enabling e = EnablingOf(dlg);
    EXPECT_TRUE(e.combo);
    EXPECT_FALSE(e.domainLabel || e.domain || e.blockLabel || e.block || e.size);
}

void ExpectPortRule(HWND dlg) {
    const Enabling e = EnablingOf(dlg);
    EXPECT_FALSE(e.combo);
    EXPECT_TRUE(e.domainLabel && e.domain && e.blockLabel && e.block && e.size);
}

// The rule buttons switch between the combo and the domain and block fields;
// while a field is invalid a click shows its message and the enabling stays.
TEST(ProviderEditDialog, RuleChoiceEnablesTheFieldsOfTheChosenRule) {
    MessageBoxAnswerer boxes;
    CProviderEditDlg dialog;
    dialog.SetProvider(ValidRecord());
    drive::OnNextModal([&](HWND dlg) {
        {
            SCOPED_TRACE("opened with the dial-up connection rule");
            EXPECT_TRUE(drive::IsChecked(dlg, res::IDC_RULE_DIALUP));
            ExpectDialUpRule(dlg);
        }
        drive::Click(dlg, res::IDC_RULE_PARAMETERS);
        {
            SCOPED_TRACE("dial-up port parameters chosen");
            ExpectPortRule(dlg);
        }
        drive::Click(dlg, res::IDC_RULE_DIALUP);
        {
            SCOPED_TRACE("dial-up connection chosen again");
            ExpectDialUpRule(dlg);
        }
        drive::SetText(dlg, res::IDC_EDIT_SERVER, "bad_host");
        drive::Click(dlg, res::IDC_RULE_PARAMETERS);
        {
            SCOPED_TRACE("choice with an invalid server");
            ASSERT_EQ(1u, boxes.Count());
            EXPECT_EQ(Str(IDS_INVALID_HOSTNAME), boxes.Boxes()[0].text);
            EXPECT_TRUE(drive::HasFocus(dlg, res::IDC_EDIT_SERVER));
            ExpectDialUpRule(dlg);
        }
        drive::SetText(dlg, res::IDC_EDIT_SERVER, "good.host");
        drive::Click(dlg, res::IDC_RULE_PARAMETERS);
        {
            SCOPED_TRACE("the same choice once the server is mended");
            EXPECT_EQ(1u, boxes.Count());
            ExpectPortRule(dlg);
        }
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(1, dialog.GetProvider().autoSelType);
    EXPECT_EQ("good.host", dialog.GetProvider().server);
}

// A shared provider with the port rule opens with its values, "Shared" and the
// port rule chosen and the port fields enabled; OK without changes gives the
// record back whole, the fields the dialog does not show included.
TEST(ProviderEditDialog, ReturnsAnUnchangedRecordWhole) {
    MessageBoxAnswerer boxes;
    const Provider shared = ProviderRecord("Campus")
                                .Sequence(7)
                                .Server("relay.campus.example")
                                .Port(587)
                                .Scope(0)
                                .AutoSelType(1)
                                .Domain("dialup.campus.example")
                                .Netblock("172.16.0.0", 12)
                                .Security(kSecurityStartTls)
                                .Stored("Campus (old)", 1);
    CProviderEditDlg dialog;
    dialog.SetProvider(shared);
    drive::OnNextModal([&](HWND dlg) {
        EXPECT_TRUE(drive::IsChecked(dlg, res::IDC_SCOPE_SHARED));
        EXPECT_FALSE(drive::IsChecked(dlg, res::IDC_SCOPE_USER));
        EXPECT_TRUE(drive::IsChecked(dlg, res::IDC_RULE_PARAMETERS));
        EXPECT_EQ("Campus", drive::Text(dlg, res::IDC_EDIT_NAME));
        EXPECT_EQ("587", drive::Text(dlg, res::IDC_EDIT_PORT));
        EXPECT_EQ("12", drive::Text(dlg, res::IDC_EDIT_BLOCK_SIZE));
        EXPECT_TRUE(drive::HasFocus(dlg, res::IDC_EDIT_NAME));
        ExpectPortRule(dlg);
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    ExpectSameProvider(shared, dialog.GetProvider());
    EXPECT_EQ(0u, boxes.Count());
}

// The security list offers its three kinds in their order and shows the
// record's; OK gives back the one chosen. Opening with a secured kind leaves
// the port alone (only the user's choice suggests one). A kind the list does
// not know opens with nothing chosen and comes back unchanged, unless the user
// picks an entry.
TEST(ProviderEditDialog, SecurityListShowsTheRecordsKindAndGivesBackTheChosenOne) {
    const struct {
        const char* name;
        DWORD security;
        int choose; // -1: the user leaves the list alone
        std::string shownAtOpening;
        DWORD wantSecurity, wantPort;
    } cases[] = {
        {"none", kSecurityNone, -1, "None", kSecurityNone, 25},
        {"SSL/TLS opened on port 25", kSecuritySslTls, -1, "SSL/TLS", kSecuritySslTls, 25},
        {"STARTTLS opened on port 25", kSecurityStartTls, -1, "STARTTLS", kSecurityStartTls, 25},
        {"unknown kind kept", 7, -1, "", 7, 25},
        {"unknown kind replaced by the user", 7, 2, "", kSecurityStartTls, 587},
        {"STARTTLS changed to none", kSecurityStartTls, 0, "STARTTLS", kSecurityNone, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxAnswerer boxes;
        Provider p = ValidRecord();
        p.security = c.security;
        CProviderEditDlg dialog;
        dialog.SetProvider(p);
        std::vector<std::string> entries;
        std::string shown, port;
        drive::OnNextModal([&](HWND dlg) {
            entries = Entries(dlg, res::IDC_SECURITY_COMBO);
            shown = Chosen(dlg, res::IDC_SECURITY_COMBO);
            port = drive::Text(dlg, res::IDC_EDIT_PORT);
            if (c.choose >= 0)
                ComboIn(dlg, res::IDC_SECURITY_COMBO)->ChooseByUser(c.choose);
            drive::Click(dlg, IDOK);
        });
        ASSERT_EQ(IDOK, dialog.DoModal());
        EXPECT_EQ((std::vector<std::string>{"None", "SSL/TLS", "STARTTLS"}), entries);
        EXPECT_EQ(c.shownAtOpening, shown);
        EXPECT_EQ("25", port);
        EXPECT_EQ(c.wantSecurity, dialog.GetProvider().security);
        EXPECT_EQ(c.wantPort, dialog.GetProvider().port);
        EXPECT_EQ(0u, boxes.Count());
    }
}

// Choosing a kind while the port field holds nothing or one of the usual
// ports (25, 465, 587) puts in that kind's usual port; any other port is the
// user's own and stays as it is.
TEST(ProviderEditDialog, ChoosingAKindSuggestsItsUsualPort) {
    const struct {
        const char* name;
        std::string port;
        int choose;
        std::string wantPort;
    } cases[] = {
        {"25, SSL/TLS", "25", 1, "465"},      {"25, STARTTLS", "25", 2, "587"},
        {"empty, SSL/TLS", "", 1, "465"},     {"empty, STARTTLS", "", 2, "587"},
        {"blanks, STARTTLS", "  ", 2, "587"}, {"25 with a leading zero, SSL/TLS", "025", 1, "465"},
        {"2525, SSL/TLS", "2525", 1, "2525"}, {"2525, STARTTLS", "2525", 2, "2525"},
        {"250, STARTTLS", "250", 2, "250"},   {"not a number, SSL/TLS", "smtp", 1, "smtp"},
        {"25, None", "25", 0, "25"},          {"empty, None", "", 0, "25"},
        {"465, None", "465", 0, "25"},        {"465, STARTTLS", "465", 2, "587"},
        {"587, SSL/TLS", "587", 1, "465"},    {"587, None", "587", 0, "25"},
        {"2525, None", "2525", 0, "2525"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxAnswerer boxes;
        CProviderEditDlg dialog;
        dialog.SetProvider(ValidRecord());
        std::string port;
        drive::OnNextModal([&](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_PORT, c.port);
            ComboIn(dlg, res::IDC_SECURITY_COMBO)->ChooseByUser(c.choose);
            port = drive::Text(dlg, res::IDC_EDIT_PORT);
            drive::Click(dlg, IDCANCEL);
        });
        EXPECT_EQ(IDCANCEL, dialog.DoModal());
        EXPECT_EQ(c.wantPort, port);
        EXPECT_EQ(0u, boxes.Count());
    }
}

// Blanks around the server's name (pasted with it) are not refused as a bad
// name while the field looks right: the name is kept without them.
TEST(ProviderEditDialog, BlanksAroundTheServerAreLeftOut) {
    const std::pair<std::string, std::string> cases[] = {
        {"  mail.example.com", "mail.example.com"},
        {"mail.example.com \t", "mail.example.com"},
        {" localhost ", "localhost"},
    };
    for (const auto& [server, kept] : cases) {
        SCOPED_TRACE(server);
        MessageBoxAnswerer boxes;
        CProviderEditDlg dialog;
        dialog.SetProvider(ValidRecord());
        drive::OnNextModal([&](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_SERVER, server);
            drive::Click(dlg, IDOK);
        });
        ASSERT_EQ(IDOK, dialog.DoModal());
        EXPECT_EQ(0u, boxes.Count());
        EXPECT_EQ(kept, dialog.GetProvider().server);
    }
}

// The suggested port is only a start: the user's own port afterwards is the
// one that comes back, and choosing again leaves it alone.
TEST(ProviderEditDialog, TheUserMayChangeTheSuggestedPort) {
    MessageBoxAnswerer boxes;
    CProviderEditDlg dialog;
    dialog.SetProvider(ValidRecord());
    std::string suggested, afterSecondChoice;
    drive::OnNextModal([&](HWND dlg) {
        CComboBox* security = ComboIn(dlg, res::IDC_SECURITY_COMBO);
        security->ChooseByUser(2);
        suggested = drive::Text(dlg, res::IDC_EDIT_PORT);
        drive::SetText(dlg, res::IDC_EDIT_PORT, "2587");
        security->ChooseByUser(1);
        security->ChooseByUser(2);
        afterSecondChoice = drive::Text(dlg, res::IDC_EDIT_PORT);
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ("587", suggested);
    EXPECT_EQ("2587", afterSecondChoice);
    EXPECT_EQ(2587u, dialog.GetProvider().port);
    EXPECT_EQ(kSecurityStartTls, dialog.GetProvider().security);
}

// The connection list holds the phonebook entries, sorted; the record's
// connection is chosen by prefix; one that is gone leaves none chosen, and
// OK then gives an empty connection. The list is filled again at each run.
TEST(ProviderEditDialog, OffersThePhonebookEntries) {
    MessageBoxAnswerer boxes;
    setenv("CORVEX_FAKE_NM_PROFILES", "Work\nHome\nHome Office\n", 1);
    CProviderEditDlg dialog;
    Provider p = ValidRecord();
    p.dunConnection = "Home Office";
    dialog.SetProvider(p);
    std::vector<std::string> entries;
    std::string shown;
    drive::OnNextModal([&](HWND dlg) {
        auto* combo =
            static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, res::IDC_DUN_COMBO)));
        for (int i = 0; i < combo->GetCount(); ++i)
            entries.push_back(combo->GetLBText(i));
        shown = combo->GetCurSel() == CB_ERR ? "" : combo->GetLBText(combo->GetCurSel());
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ((std::vector<std::string>{"Home", "Home Office", "Work"}), entries);
    EXPECT_EQ("Home Office", shown);
    EXPECT_EQ("Home Office", dialog.GetProvider().dunConnection);

    setenv("CORVEX_FAKE_NM_PROFILES", "Work\n", 1);
    dialog.SetProvider(p);
    int selected = 0, count = 0;
    drive::OnNextModal([&](HWND dlg) {
        auto* combo =
            static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, res::IDC_DUN_COMBO)));
        selected = combo->GetCurSel();
        count = combo->GetCount();
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(1, count);
    EXPECT_EQ(CB_ERR, selected);
    EXPECT_EQ("", dialog.GetProvider().dunConnection);
}

// The Help button opens the dialog's topic and leaves the dialog open.
TEST(ProviderEditDialog, HelpButtonOpensTheDialogsTopic) {
    MessageBoxAnswerer boxes;
    std::vector<std::pair<UINT, DWORD>> asked;
    SetHelpViewer(
        [&](const std::string&, UINT command, DWORD data) { asked.emplace_back(command, data); });
    CProviderEditDlg dialog;
    dialog.SetProvider(ValidRecord());
    bool stayedOpen = false;
    drive::OnNextModal([&](HWND dlg) {
        drive::Click(dlg, IDHELP);
        stayedOpen = ui::driver::ModalWindow() == dlg;
        drive::Click(dlg, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    SetHelpViewer({});
    EXPECT_TRUE(stayedOpen);
    using Asked = std::vector<std::pair<UINT, DWORD>>;
    EXPECT_EQ((Asked{{HELP_CONTEXT, HID_BASE_RESOURCE + 130}}), asked);
}

// Cancel leaves what GetProvider gives as it was loaded.
TEST(ProviderEditDialog, CancelKeepsTheLoadedRecord) {
    MessageBoxAnswerer boxes;
    CProviderEditDlg dialog;
    dialog.SetProvider(ValidRecord());
    drive::OnNextModal([&](HWND dlg) {
        drive::SetText(dlg, res::IDC_EDIT_NAME, "Changed");
        ui::driver::PressKey(dlg, VK_ESCAPE);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    ExpectSameProvider(ValidRecord(), dialog.GetProvider());
}

} // namespace
