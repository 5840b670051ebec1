type T = 1..1E19;
begin end.
