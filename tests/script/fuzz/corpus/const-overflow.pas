const Big = 1E19;
type T = 0..Big;
procedure P(x: Integer = 1E19); begin end;
begin end.
