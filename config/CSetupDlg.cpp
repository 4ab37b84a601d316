// CSetupDlg: the Providers page's tree, its buttons and the provider editor.
#include "config/CSetupDlg.h"

#include "config/CProviderEditDlg.h"
#include "platform/core/SecretWipe.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CWinApp.h"
#include "res/SetupResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

// Applies the user's changes to the provider lists in memory and keeps the tree in step with them.
// Edit, Delete and the arrows find their record through SelectedProvider, while Add starts from a
// blank one. Add and Edit then pass a working record through RunEditor and touch the lists only
// after IDOK. List and tree must change together: a record is found by its item's position, so a
// missed update would make the next action hit the wrong provider.
IMPLEMENT_DYNCREATE(CSetupDlg, CPropertyPage)

BEGIN_MESSAGE_MAP(CSetupDlg, CPropertyPage)
    MapCommand(res::IDC_PROVIDER_ADD, &CSetupDlg::OnAdd),
        MapCommand(res::IDC_PROVIDER_EDIT, &CSetupDlg::OnEdit),
        MapCommand(res::IDC_PROVIDER_DELETE, &CSetupDlg::OnDelete),
        MapNotify(NM_DBLCLK, res::IDC_PROVIDER_TREE, &CSetupDlg::OnTreeDoubleClick),
        MapNotify(TVN_SELCHANGED, res::IDC_PROVIDER_TREE, &CSetupDlg::OnTreeSelectionChanged),
        MapNotify(UDN_DELTAPOS, res::IDC_PROVIDER_SPIN, &CSetupDlg::OnSpinDelta),
END_MESSAGE_MAP()

namespace {

constexpr char kUserGroupText[] = "User Providers";
constexpr char kSharedGroupText[] = "Shared Providers";

char FoldCase(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

CSetupDlg::CSetupDlg() : CPropertyPage(res::SetupProvidersTemplate()) {}

CSetupDlg::~CSetupDlg() = default;

bool CSetupDlg::SameName(const std::string& a, const std::string& b) {
    // The store folds only the ASCII letters; other bytes must be equal.
    if (a.size() != b.size())
        return false;
    // The lengths are equal here, so i is valid in b as well.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

void CSetupDlg::DoDataExchange(CDataExchange* dx) {
    CPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, res::IDC_PROVIDER_EDIT, editButton);
    DDX_Control(dx, res::IDC_PROVIDER_DELETE, deleteButton);
    DDX_Control(dx, res::IDC_PROVIDER_TREE, providerTree);
}

BOOL CSetupDlg::OnInitDialog() {
    // The base call runs the exchange that binds providerTree, so it has to come before the image
    // list and the filling.
    CPropertyPage::OnInitDialog();
    treeImages.Create(res::ProviderTreeBitmap(), 16, 0, RGB(255, 0, 255));
    providerTree.SetImageList(&treeImages, TVSIL_NORMAL);
    FillTree();
    return TRUE;
}

void CSetupDlg::FillTree() {
    providerTree.ResetIndexCache();
    providerTree.DeleteAllItems();
    HTREEITEM userGroup = providerTree.InsertItem(kUserGroupText, res::kUserGroupImage,
                                                  res::kUserGroupImage, TVI_ROOT, TVI_LAST);
    HTREEITEM sharedGroup = providerTree.InsertItem(kSharedGroupText, res::kSharedGroupImage,
                                                    res::kSharedGroupImage, TVI_ROOT, TVI_LAST);
    for (const Provider& p : userList)
        providerTree.InsertItem(p.name, res::kProviderImage, res::kProviderImage, userGroup,
                                TVI_LAST);
    for (const Provider& p : sharedList)
        providerTree.InsertItem(p.name, res::kProviderImage, res::kProviderImage, sharedGroup,
                                TVI_LAST);
    providerTree.Expand(userGroup, TVE_EXPAND);
    providerTree.Expand(sharedGroup, TVE_EXPAND);
}

ProviderList* CSetupDlg::ListOf(HTREEITEM item) {
    HTREEITEM parent = item ? providerTree.GetParentItem(item) : nullptr;
    if (!parent)
        return nullptr;
    // Rests on the image FillTree gave the group, not on its caption, so the two group images must
    // stay different.
    int image = -1, selectedImage = -1;
    providerTree.GetItemImage(parent, image, selectedImage);
    if (image == res::kUserGroupImage)
        return &userList;
    if (image == res::kSharedGroupImage)
        return &sharedList;
    return nullptr;
}

ProviderList* CSetupDlg::SelectedProvider(HTREEITEM& item, int& index) {
    item = providerTree.GetSelectedItem();
    ProviderList* list = ListOf(item);
    // Without a list the index is -1, which ends the test below before list is dereferenced. item
    // is set even when the result is nullptr, for example to a group.
    index = list ? providerTree.GetSiblingIndex(item) : -1;
    return index >= 0 && index < list->GetSize() ? list : nullptr;
}

bool CSetupDlg::SecretKept(const Provider& record, const char* kind) const {
    const bool password = std::string(kind) == secrets::kPassword;
    if (password ? secretChanges.HasPassword(record.name)
                 : secretChanges.HasClientSecret(record.name))
        return true;
    if (password ? secretChanges.Drops(record.name) : secretChanges.DropsOAuth(record.name))
        return false;
    secrets::List list = SecretListOf(record.storedScope);
    std::string name = record.storedName;
    // Until OK the keyring holds it under the name and list it was read from
    // (or where a sign-in of this session put it).
    if (name.empty() && !secretChanges.SignInHome(record.name, list, name))
        return false;
    return secrets::Where({list, name, kind}) != secrets::Place::Missing;
}

int CSetupDlg::RunEditor(Provider& record, const Provider* except, EditorSecrets& typed) {
    CProviderEditDlg dialog;
    const bool passwordKept = SecretKept(record, secrets::kPassword);
    const bool clientSecretKept = SecretKept(record, secrets::kClientSecret);
    secrets::List homeList = SecretListOf(record.storedScope);
    std::string homeName = record.storedName;
    // A provider never stored signs in under a name no provider can have (a
    // provider name never holds a backslash), so that its sign-in can touch
    // no other provider's secrets; OK moves them to its name, Cancel removes them.
    const bool parked =
        homeName.empty() && !secretChanges.SignInHome(record.name, homeList, homeName);
    if (parked) {
        homeList = secrets::List::User;
        homeName = "\\new\\" + std::to_string(++newSignIns);
    }
    for (;;) {
        // A password typed before a refused name stays in the dialog.
        dialog.SetProvider(record);
        dialog.SetPasswordKept(passwordKept);
        dialog.SetClientSecretKept(clientSecretKept);
        dialog.SetSecretsHome(homeList, homeName);
        const int result = dialog.DoModal();
        if (dialog.SignedIn() && parked) {
            // A new provider's sign-in is in the keyring now, whatever the
            // dialog's end: its next sign-in, and OK, find it there.
            homeList = dialog.SignedInList();
            homeName = dialog.SignedInName();
            typed.signedIn = true;
            typed.signInList = homeList;
            typed.signInName = homeName;
        }
        if (result != IDOK)
            return IDCANCEL;
        record = dialog.GetProvider();
        typed.password = dialog.EnteredPassword();
        typed.clientSecret = dialog.EnteredClientSecret();
        bool taken = false;
        for (const ProviderList* list : {&userList, &sharedList})
            for (const Provider& other : *list) {
                if (&other == except || !SameName(other.name, record.name))
                    continue;
                AppMessageBox(LoadResourceString(IDS_DUPLICATE_PROVIDER), MB_ICONEXCLAMATION);
                taken = true;
            }
        if (!taken)
            return IDOK;
    }
}

CSetupDlg::EditorSecrets::~EditorSecrets() {
    WipeSecret(password);
    WipeSecret(clientSecret);
}

void CSetupDlg::OnAdd() {
    Provider record;
    record.scope = 1; // the dialog offers "User" for a new provider
    EditorSecrets typed;
    const int result = RunEditor(record, nullptr, typed);
    if (result != IDOK) {
        // Nothing of the provider is kept, so neither is its sign-in.
        if (typed.signedIn)
            secrets::RemoveProvider(typed.signInList, typed.signInName);
        return;
    }
    (record.scope == 1 ? userList : sharedList).Add(record);
    if (typed.signedIn)
        secretChanges.NoteSignIn(record.name, typed.signInList, typed.signInName);
    if (record.signIn == kSignInPassword && !typed.password.empty())
        secretChanges.SetPassword(record.name, typed.password);
    if (record.signIn == kSignInOAuth && !typed.clientSecret.empty())
        secretChanges.SetClientSecret(record.name, typed.clientSecret);
    FillTree();
}

void CSetupDlg::OnEdit() {
    HTREEITEM item = nullptr;
    int index = -1;
    ProviderList* list = SelectedProvider(item, index);
    if (!list)
        return;
    Provider copy(list->GetAt(index));
    const int oldScope = copy.scope;
    const std::string oldName = copy.name;
    const DWORD oldSignIn = copy.signIn;
    EditorSecrets typed;
    const int result = RunEditor(copy, &list->GetAt(index), typed);
    if (typed.signedIn) // a new provider's first sign-in, kept whatever the dialog's end
        secretChanges.NoteSignIn(oldName, typed.signInList, typed.signInName);
    if (result != IDOK)
        return;
    NoteSecretChanges(oldName, oldSignIn, copy, typed);
    if (copy.scope == oldScope) {
        list->SetAt(index, copy);
        if (copy.name != oldName)
            providerTree.SetItemText(item, copy.name);
        return;
    }
    // A provider that changes scope moves to the end of the other group; it
    // keeps storedName and storedScope, so saving moves its stored key.
    list->RemoveAt(index);
    (copy.scope == 1 ? userList : sharedList).Add(copy);
    FillTree();
}

void CSetupDlg::NoteSecretChanges(const std::string& oldName, DWORD oldSignIn,
                                  const Provider& edited, const EditorSecrets& typed) {
    if (edited.name != oldName)
        secretChanges.Rename(oldName, edited.name);
    if (edited.signIn == kSignInPassword) {
        if (!typed.password.empty())
            secretChanges.SetPassword(edited.name, typed.password);
    } else if (oldSignIn == kSignInPassword || secretChanges.HasPassword(edited.name)) {
        // A password nothing signs in with any more is not left behind.
        secretChanges.DropPassword(edited.name);
    }
    if (edited.signIn == kSignInOAuth) {
        if (!typed.clientSecret.empty())
            secretChanges.SetClientSecret(edited.name, typed.clientSecret);
    } else if (oldSignIn == kSignInOAuth || secretChanges.HasClientSecret(edited.name)) {
        // Nor are a refresh token and a client secret.
        secretChanges.DropOAuth(edited.name);
    }
}

void CSetupDlg::OnDelete() {
    HTREEITEM item = nullptr;
    int index = -1;
    ProviderList* list = SelectedProvider(item, index);
    if (!list)
        return;
    const Provider copy(list->GetAt(index));
    if (AppMessageBox(LoadResourceString(IDS_CONFIRM_REMOVE_PROVIDER),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    list->RemoveAt(index);
    deletedList.Add(copy);
    secretChanges.Forget(copy.name);
    FillTree();
}

void CSetupDlg::OnTreeDoubleClick(NMHDR*, LRESULT* result) {
    if (HTREEITEM item = providerTree.GetSelectedItem(); item && providerTree.GetParentItem(item))
        OnEdit();
    *result = 0;
}

void CSetupDlg::OnTreeSelectionChanged(NMHDR* header, LRESULT* result) {
    const auto* change = reinterpret_cast<const NMTREEVIEW*>(header);
    // hItem is null when the selection is cleared; that and a group both disable the buttons.
    const BOOL isProvider =
        change->itemNew.hItem && providerTree.GetParentItem(change->itemNew.hItem) != nullptr;
    editButton.EnableWindow(isProvider);
    deleteButton.EnableWindow(isProvider);
    *result = 0;
}

void CSetupDlg::OnSpinDelta(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMUPDOWN*>(header);
    HTREEITEM item = nullptr;
    int from = -1;
    ProviderList* list = SelectedProvider(item, from);
    if (!list)
        return; // a group does not move
    const int to = from + change->iDelta;
    if (to < 0 || to >= list->GetSize() || to == from)
        return; // a provider never leaves its group, and the list does not wrap

    // to is the final index, counted after the removal: in A, B, C, moving A from 0 to 1 leaves B,
    // C, and inserting at 1 gives B, A, C.
    const Provider moved(list->GetAt(from));
    list->RemoveAt(from);
    list->InsertAt(to, moved);

    // Move the item to match, without rebuilding: the new item goes first, or
    // after the sibling that will precede it (indexes counted before the item
    // is deleted).
    HTREEITEM parent = providerTree.GetParentItem(item);
    // Moving A down from 0 to 1 picks the sibling at 1, B; moving C up from 2 to 1 picks the one
    // at 0, A. It cannot be the item itself, since to == from has returned.
    HTREEITEM after = TVI_FIRST;
    if (to > 0)
        after = providerTree.GetSiblingAt(item, to < from ? to - 1 : to);
    const std::string text = providerTree.GetItemText(item);
    int image = res::kProviderImage, selectedImage = res::kProviderImage;
    providerTree.GetItemImage(item, image, selectedImage);
    providerTree.ResetIndexCache();
    providerTree.DeleteItem(item);
    HTREEITEM inserted = providerTree.InsertItem(text, image, selectedImage, parent, after);
    // Selects the moved provider again, so that repeated clicks on an arrow keep moving the same
    // one.
    providerTree.SelectItem(inserted);
}
