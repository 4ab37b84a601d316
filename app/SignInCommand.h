// corvex --sign-in NAME [--file]: keeps the secret a provider's sign-in needs,
// from a terminal or a script, without a display and without the running
// instance. NAME is a user provider, or shared:NAME a shared one (each user's
// secret of a shared provider is their own); a name that differs from the
// stored one only in the letter case of ASCII letters finds it, as the store
// does.
//
// What happens is the provider's method's to say:
//   - password: the password is asked for on the terminal without echo, or
//     read as one line from standard input when that is not a terminal, and
//     kept in the keyring (or, where no keyring answers, in the file only the
//     user can read, once chosen: --file chooses it); a locked keyring is
//     unlocked through its own prompt;
//   - the mail program's own: there is nothing to keep, which is wrong usage;
//   - any other method (one this version does not sign in with here): refused
//     likewise.
// The secret never goes to standard output or standard error.
#pragma once

#include <string>

// Exit status: 0 kept (one line on standard output says where); 1 it could
// not be kept (no keyring and no file, a keyring that failed or stayed locked,
// no password given); 2 no such provider, or one whose method keeps no secret
// here. Each failure is one line on standard error.
int SignInCommand(const std::string& name, bool chooseFile);
