type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Integer;
  G1: Variant = 2;
  G2: Char;
  G3: Char;
  G4: Integer;
  G5: Variant = 3;
  G6: Integer;
  G7: Double;
  G8: Boolean;
  G9: string;
  C10: Integer;
begin
  try
    if G8 then
      begin
        begin
          C10 := 4;
          while (C10 > 0) do
          begin
            Dec(C10);
            G9 := #220'n'#239'c'#246'de '#8364;
          end;
        end;
      end
    else
      begin
        G5 := Pos(#55357#56832'x', Copy(G9, 100, G4));
        G2 := G2;
      end;
    G2 := G2;
    Print((-G7));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
