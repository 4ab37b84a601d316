// corvex --sign-in NAME [--file] [--device]: keeps the secret a provider's sign-in needs,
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
//   - OAuth 2.0: a sign-in at the provider's authorization server, whose
//     refresh token is kept like a password (--file likewise). With --device,
//     or where there is no display and the provider has a device URL, the
//     device authorization grant: the code and the address where the user
//     enters it (on any machine with a browser) are printed, and the token
//     endpoint is polled as the server says. Otherwise the browser sign-in
//     through the desktop's opener (its address is printed too, for a browser
//     opened by hand on this machine). One line on standard output names the
//     account signed in; a refusal is the server's error as it came. A locked
//     keyring is unlocked through its own prompt;
//   - the mail program's own: there is nothing to keep, which is wrong usage;
//   - any other method (one this version does not sign in with here): refused
//     likewise.
// --device for a provider without OAuth 2.0 is wrong usage. The secret (the
// password, a token) never goes to standard output or standard error.
#pragma once

#include <string>

// Exit status: 0 kept (one line on standard output says where, or who is
// signed in); 1 it could not be kept (no keyring and no file, a keyring that
// failed or stayed locked, no password given, a sign-in refused, cancelled or
// not finished in time, a server that cannot be reached); 2 no such provider,
// or one whose method keeps no secret here. Each failure is one line on
// standard error.
int SignInCommand(const std::string& name, bool chooseFile, bool device = false);
