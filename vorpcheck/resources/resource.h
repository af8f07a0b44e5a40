/*
 * resource.h - numbers of vorpcheck's resources and of their controls.
 * Shared by the resource script and the code.
 */
#ifndef VORPCHECK_RESOURCE_H
#define VORPCHECK_RESOURCE_H

#define IDI_APP 100

#define IDD_MAIN 1000
#define IDC_DRIVE 1001
#define IDC_LIST 1002
#define IDC_START 1003
#define IDC_PATTERN 1004

#define IDD_PROGRESS 1010
#define IDC_PHASE 1011
#define IDC_PROGRESS 1012
#define IDC_COUNT 1013

#endif
