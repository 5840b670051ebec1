type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: string;
  G1: Variant = 3;
  G2: string;
  G3: Integer;
  G4: Boolean;
begin
  try
    Print((('vs' + 'vs') + Copy(G0, (G3 * 5), (3 and G3))));
    if G4 then
      Print((('vs' + G0) + IntToStr(G3)));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
