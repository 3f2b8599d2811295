#pragma once
// The thirteen pictures of the default data set.
#include "dataset/canvas.h"

namespace mk {

Picture makeTitle();          // design1.pcx
Picture makeMorphFirst();     // mapkwa.pcx
Picture makeMorphSecond();    // map83.pcx
Picture makeTexture();        // textur.pcx, 256 x 256
Picture makeCredit(int n);    // tox.pcx, ulm.pcx, qm.pcx
Picture makeGreeting(int n);  // greet0.pcx .. greet3.pcx
Picture makeInterlude();      // distanc.pcx
Picture makeEnd();            // slut.pcx

// Palette entries of the title's logo chrome (its outline and shadow lie outside them).
constexpr int kLogoFirst = 160, kLogoCount = 64;
// Palette entries of the texture that the credit lines draw in.
constexpr int kCreditOutline = 224, kCreditFirst = 225, kCreditCount = 31;

}  // namespace mk
