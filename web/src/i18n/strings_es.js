// Spanish texts; same paths as the English table.
export const strings_es = {};
