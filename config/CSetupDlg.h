// CSetupDlg: the "Providers" page of the setup sheet (template 129). A tree
// shows the user providers and the shared providers as two groups; Add, Edit
// and Delete change them, the up-down arrows move the selected provider within
// its group.
//
// The page works only on its three lists: copies of the two provider lists,
// which the owner fills before the sheet runs, and the records the user
// deleted, in the order of deletion. The owner reads all three after OK;
// nothing reaches the store from here. Likewise the passwords typed in the
// provider dialog, renames and deletes only note in secretChanges what the
// owner does to the keyring after OK.
//
// The tree is rebuilt from the lists, except for a rename in place and a move
// by the arrows. Items carry no data: a provider item is found in its list by
// its parent (the group's image says which list) and its index among its
// siblings, so the children of each group are exactly the names of that list,
// in order.
#pragma once

#include "General/ui/CIndexedTreeCtrl.h"
#include "config/SecretChanges.h"
#include "platform/ui/CButton.h"
#include "platform/ui/CImageList.h"
#include "platform/ui/CPropertyPage.h"
#include "providers/Provider.h"

class CSetupDlg : public CPropertyPage {
    DECLARE_DYNCREATE(CSetupDlg)

public:
    CSetupDlg();
    ~CSetupDlg() override;

    CButton editButton;            // 1007, enabled while a provider is selected
    CButton deleteButton;          // 1009, the same
    CIndexedTreeCtrl providerTree; // 1005
    CImageList treeImages;         // bitmap 147: user group, shared group, provider
    ProviderList userList;         // the user providers (scope 1), in their order
    ProviderList sharedList;       // the shared providers (scope 0), in their order
    ProviderList deletedList;      // copies of the deleted records, in order of deletion
    SecretChanges secretChanges;   // what OK does to the providers' secrets
    int newSignIns = 0;            // keys given to the sign-ins of new providers

    // Whether two provider names count as the same: the store keys providers
    // by name without letter case, so "Home" and "HOME" would share one key.
    static bool SameName(const std::string& a, const std::string& b);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;

    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnTreeDoubleClick(NMHDR* header, LRESULT* result);
    void OnTreeSelectionChanged(NMHDR* header, LRESULT* result);
    void OnSpinDelta(NMHDR* header, LRESULT* result);

    // What the provider dialog gives back besides the record: the secrets
    // typed in it (wiped with it), and where a first sign-in of a provider
    // never stored put its secrets.
    struct EditorSecrets {
        ~EditorSecrets();
        std::string password;     // empty for nothing typed
        std::string clientSecret; // likewise
        bool signedIn = false;
        secrets::List signInList = secrets::List::User;
        std::string signInName;
    };
    // Runs the provider dialog on record until it closes with Cancel or with a
    // name no other provider has (string 106 for each one that has it, then
    // the dialog opens again with what the user typed). except, when not null,
    // is the record being edited, which the name check leaves out. IDOK with
    // record the dialog's result and typed what was typed in its secret
    // fields, or IDCANCEL; typed tells of a first sign-in either way.
    int RunEditor(Provider& record, const Provider* except, EditorSecrets& typed);
    // Notes in secretChanges what an edit of the provider called oldName,
    // whose method was oldSignIn, does to its secrets.
    void NoteSecretChanges(const std::string& oldName, DWORD oldSignIn, const Provider& edited,
                           const EditorSecrets& typed);
    // Whether a secret of that kind of record is kept, or waits for OK.
    bool SecretKept(const Provider& record, const char* kind) const;

    // Empties the tree and fills it from the lists, both groups expanded.
    void FillTree();
    // The list a provider item belongs to, or nullptr for a group item or none.
    ProviderList* ListOf(HTREEITEM item);
    // The selected provider: its item, its index and its list; nullptr when no
    // provider is selected (nothing, or a group).
    ProviderList* SelectedProvider(HTREEITEM& item, int& index);

    DECLARE_MESSAGE_MAP()
};
