// The items of the velocity and line rooms that every Common window carries: the RV template and classic CCF
// menus, and the line-profile generator.
#pragma once

namespace telk::specbench {

class CommonWindowHost;

// AttachCommonWindowTools - joins those items to the host's windows (to the ones it makes from now on).
void AttachCommonWindowTools(CommonWindowHost& host);

}  // namespace telk::specbench
